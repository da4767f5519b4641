#include "BindConfirmation.h"
#include "BindingPage.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "OutboxSender.h"
#include "CardFrame.h"
#include "DatabaseWorker.h"
#include "PtyPair.h"
#include "RecentBindings.h"
#include "RecentBindingsModel.h"
#include "RecentHistory.h"
#include "SignKey.h"
#include "SimServer.h"
#include "frmMessageBox.h"
#include "pingtestutil.h"
#include "stationtestutil.h"
#include "stationwindowfixture.h"
#include "windowsettle.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kKey = "604817";
const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

BindingHistoryRow historyRow(
    qint64 seq, const QString &state, int attempts = 0, const QString &reason = QString())
{
    BindingHistoryRow row;
    row.id = seq;
    row.seq = seq;
    row.createdAt = kToday + QStringLiteral(" 14:0%1:00").arg(seq % 10);
    row.plate = QStringLiteral("京A1234%1").arg(seq % 10);
    row.epc = QString::number(1000 + seq);
    row.state = state;
    row.stateAt = state == QLatin1String("pending") ? QString() : kToday + QStringLiteral(" 14:03:27");
    row.reason = reason;
    row.attempts = attempts;
    return row;
}

// The test thread's loop: how often a 10 ms timer came and its longest gap.
class LoopProbe : public QObject
{
public:
    LoopProbe()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 at = m_clock.elapsed();
            longestGap = qMax(longestGap, at - m_last);
            m_last = at;
            ++ticks;
        });
        m_clock.start();
        m_timer.start(10);
    }
    qint64 elapsed() const { return m_clock.elapsed(); }
    void stop() { m_timer.stop(); }
    int ticks = 0;
    qint64 longestGap = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

// The confirmation line alone on a page of 600 x 100, shown.
BindConfirmation *showLineAlone(QWidget &page)
{
    page.resize(600, 100);
    auto *line = new BindConfirmation(&page);
    (new QVBoxLayout(&page))->addWidget(line);
    page.show();
    return line;
}

} // namespace

// What the operator sees of each binding: the confirmation line, the recent list, resend by touch.
class TestRecent : public QObject, private StationWindowFixture
{
    Q_OBJECT

public:
    TestRecent()
        : StationWindowFixture(timings())
    { }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The two widgets on their own.
    void confirmationLine();
    void confirmationLastsFiveSeconds();
    void confirmationNeverDrawnEmpty();
    void stateTexts_data();
    void stateTexts();
    void rowsShownNewestFirst();
    void modelAnnouncesOnlyWhatChanged();
    void onlyRefusedRowsTouchable();
    void longTextsKeepTheWidth();
    void narrowColumn();

    // In the station window, against the simulated server.
    void bindConfirmedThenSent();
    void pendingUntilServerUp();
    void refusedResentByTouch_data();
    void refusedResentByTouch();
    void sameAfterRestart();
    void dayChangePrunesHistory();
    void heldDatabaseLeavesTheWindowTurning_data();
    void heldDatabaseLeavesTheWindowTurning();
    void burstOfChangesReadsTheListOnce();
    void listBesideTheKeyboard();

private:
    static LinkTimings timings();
    RecentBindings *recent() const { return m_window->findChild<RecentBindings *>(); }
    BindConfirmation *confirmation() const { return m_window->findChild<BindConfirmation *>(); }
    // The shown texts of a row of the recent list: time, plate, card, state.
    QStringList rowTexts(int row) const;
    QStringList shownTexts() const;
    int bindingFrames() const;
    // A binding of 200 days ago ("京A00001") and one of this morning ("京A00002"), both sent, in the
    // history alone.
    bool addDayChangeRows();
    // The plates of the history, oldest first, as the file has them.
    QStringList historyPlates() const;
};

void TestRecent::initTestCase()
{
    Q_INIT_RESOURCE(image);
    myHelper::SetStyle(QStringLiteral("blue"));
    LogCapture::install();
    SignKey::set(kKey);
}

void TestRecent::init()
{
    setUpStation();
    LogCapture::clear();
}

void TestRecent::cleanup()
{
    tearDownStation();
}

// The window's link and sender at short figures; the idle look stays long enough to tell "at once"
// from "at the sender's next look".
LinkTimings TestRecent::timings()
{
    LinkTimings timings;
    timings.connectTimeoutMs = 1500;
    timings.reconnectMs = 200;
    timings.heartbeatMs = 200;
    timings.silenceLimitMs = 2000;
    timings.replyTimeoutMs = 2000;
    timings.idleCheckMs = 3000;
    return timings;
}

QStringList TestRecent::rowTexts(int row) const
{
    QStringList texts;
    for (const char *name : {"lab_RecentTime", "lab_RecentPlate", "lab_RecentCard", "lab_RecentState"}) {
        auto *label = m_window->findChild<QLabel *>(QString::fromLatin1(name) + QString::number(row));
        // A text too long for its column is shown cut with "…", or by its first word where one is
        // given (a narrow column); the row keeps the whole of it.
        const QString full = label ? label->property("fullText").toString() : QString();
        if (label && !full.isEmpty()) {
            const QString shown = label->text();
            const QString word = label->property("shortText").toString();
            texts << (shown == full || (shown.endsWith(QChar(0x2026)) && full.startsWith(shown.chopped(1)))
                        || (!word.isEmpty() && shown == word && full.startsWith(word))
                    ? full
                    : QStringLiteral("<shown \"%1\" for \"%2\">").arg(shown, full));
        } else {
            texts << (label ? label->text() : QStringLiteral("<none>"));
        }
    }
    return texts;
}

QStringList TestRecent::shownTexts() const
{
    QStringList texts;
    const auto boxes = m_responder->shown();
    for (const ShownMessageBox &box : boxes)
        texts << box.text;
    return texts;
}

int TestRecent::bindingFrames() const
{
    int n = 0;
    for (const auto &frame : m_frames)
        n += frame.first == 0x06 ? 1 : 0;
    return n;
}

bool TestRecent::addDayChangeRows()
{
    const QString old = QDate::currentDate().addDays(-200).toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(" 10:00:00");
    QSqlQuery query(m_SqliteAssistant->connection());
    if (!query.prepare(
            QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State, StateAt, "
                           "Reason, Attempts) VALUES (?, ?, ?, ?, 'sent', ?, '', 1)")))
        return false;
    for (const auto &row : {QStringList {QStringLiteral("1"), old, QStringLiteral("京A00001")},
             QStringList {
                 QStringLiteral("2"), kToday + QStringLiteral(" 08:00:00"), QStringLiteral("京A00002")}}) {
        query.addBindValue(row.at(0).toLongLong());
        query.addBindValue(row.at(1));
        query.addBindValue(row.at(2));
        query.addBindValue(QStringLiteral("1000"));
        query.addBindValue(row.at(1));
        if (!query.exec()) {
            qWarning() << query.lastError().text();
            return false;
        }
    }
    return true;
}

QStringList TestRecent::historyPlates() const
{
    QStringList plates;
    QSqlQuery query(m_SqliteAssistant->connection());
    if (query.exec(QStringLiteral("SELECT CarPlnum FROM BindingHistory ORDER BY Id"))) {
        while (query.next())
            plates << query.value(0).toString();
    }
    return plates;
}

void TestRecent::confirmationLine()
{
    QWidget page;
    BindConfirmation *line = showLineAlone(page);
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!line->isVisible());
    // Hidden, it keeps its room: nothing under it moves when it comes.
    QVERIFY(line->sizePolicy().retainSizeWhenHidden());
    line->setDuration(200);
    QSignalSpy expired(line, &BindConfirmation::expired);

    line->showSaved(7, QStringLiteral("京A12345"), QStringLiteral("12345"));
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), QStringLiteral("已保存 京A12345 ↔ 12345"));
    QCOMPARE(line->state(), BindConfirmation::State::Saved);
    QVERIFY(line->isWaiting());
    auto *icon = line->findChild<QLabel *>(QStringLiteral("lab_ConfirmIcon"));
    QVERIFY(icon);
    QCOMPARE(icon->text(), QString(QChar(0xf00c)));
    QCOMPARE(icon->font().family(), QStringLiteral("FontAwesome"));
    // Large text: twice the page's default at least.
    auto *text = line->findChild<QLabel *>(QStringLiteral("lab_ConfirmText"));
    QVERIFY(text->font().pixelSize() >= 20);
    QVERIFY(line->height() >= 40);
    // A narrow column: smaller letters, the pair whole, the line as high as before.
    const int fullPixels = text->font().pixelSize();
    const int height = line->height();
    page.resize(240, 100);
    QTRY_VERIFY(text->font().pixelSize() < fullPixels);
    QVERIFY2(text->fontMetrics().horizontalAdvance(text->text()) <= text->contentsRect().width(),
        qPrintable(QStringLiteral("%1 px in %2")
                       .arg(text->fontMetrics().horizontalAdvance(text->text()))
                       .arg(text->width())));
    QCOMPARE(line->height(), height);
    page.resize(600, 100);
    QTRY_COMPARE(text->font().pixelSize(), fullPixels);

    // Another binding's news changes nothing.
    line->showSent(6);
    QCOMPARE(line->state(), BindConfirmation::State::Saved);
    line->showSent(7);
    QCOMPARE(line->text(), QStringLiteral("已发送 京A12345 ↔ 12345"));
    QVERIFY(!line->isWaiting());
    QCOMPARE(icon->text(), QString(QChar(0xf058)));
    QVERIFY(expired.wait(2000));
    QVERIFY(!line->isVisible());
    QVERIFY(line->text().isEmpty());
    QCOMPARE(line->seq(), 0);
    line->showSent(7);
    QVERIFY(!line->isVisible());

    // A new bind starts the time anew, and a refusal is said in the line too.
    line->showSaved(8, QStringLiteral("京B11111"), QStringLiteral("4660"));
    line->showRefused(8);
    QCOMPARE(line->text(), QStringLiteral("被拒绝 京B11111 ↔ 4660"));
    QVERIFY(expired.wait(2000));
}

// Whenever the line has no words, nothing of it is drawn: not before the first bind, not at the
// moment its time is up (drawn as the screen would, whether or not it is shown).
void TestRecent::confirmationNeverDrawnEmpty()
{
    QWidget page;
    BindConfirmation *line = showLineAlone(page);
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const auto drawsNothing = [line] {
        // One colour all over: the background, no frame, no glyph.
        const QImage image = line->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return false;
        return true;
    };
    // Made visible by a layout before any bind.
    line->show();
    QVERIFY(drawsNothing());
    line->showSaved(7, QStringLiteral("京A12345"), QStringLiteral("12345"));
    QVERIFY(!drawsNothing());
    line->setDuration(50);
    line->showSaved(8, QStringLiteral("京A12345"), QStringLiteral("12345"));
    bool emptyAtExpiry = false;
    connect(line, &BindConfirmation::expired, &page, [&] { emptyAtExpiry = drawsNothing(); });
    QSignalSpy expired(line, &BindConfirmation::expired);
    QVERIFY(expired.wait(2000));
    QVERIFY(emptyAtExpiry);
    line->show();
    QVERIFY(drawsNothing());
}

void TestRecent::confirmationLastsFiveSeconds()
{
    BindConfirmation line;
    QCOMPARE(line.duration(), 5000);
    line.showSaved(1, QStringLiteral("京A12345"), QStringLiteral("12345"));
    auto *timer = line.findChild<QTimer *>(QStringLiteral("m_ConfirmTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(timer->isSingleShot());
}

void TestRecent::stateTexts_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("stateAt");
    QTest::addColumn<QString>("text");
    QTest::newRow("pending, not tried") << "pending" << 0 << ""
                                        << ""
                                        << "待发送";
    QTest::newRow("pending, tried") << "pending" << 3 << ""
                                    << ""
                                    << "待发送（已试 3 次）";
    QTest::newRow("sent today") << "sent" << 1 << "" << kToday + " 14:03:27"
                                << "已发送 14:03:27";
    QTest::newRow("sent another day") << "sent" << 1 << ""
                                      << "2026-01-02 08:15:00"
                                      << "已发送 01-02 08:15";
    QTest::newRow("refused") << "refused" << 1 << "服务器拒绝" << kToday + " 14:03:27"
                             << "被拒绝";
    QTest::newRow("refused, no reason") << "refused" << 1 << "" << kToday + " 14:03:27"
                                        << "被拒绝";
    QTest::newRow("cleared") << "cleared" << 0 << "已从待发送中清除" << kToday + " 14:03:27"
                             << "已清除";
}

void TestRecent::stateTexts()
{
    QFETCH(QString, state);
    QFETCH(int, attempts);
    QFETCH(QString, reason);
    QFETCH(QString, stateAt);
    QFETCH(QString, text);
    BindingHistoryRow row = historyRow(1, state, attempts, reason);
    row.stateAt = stateAt;
    QCOMPARE(RecentBindings::stateText(row), text);
    // Shown as the row's state, in a row large enough to touch.
    RecentBindings list;
    list.setRows({row});
    list.resize(600, list.sizeHint().height());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    auto *label = list.findChild<QLabel *>(QStringLiteral("lab_RecentState0"));
    QCOMPARE(label->text(), text);
    QVERIFY(list.findChild<QPushButton *>(QStringLiteral("pbn_RecentRow0"))->height() >= 40);
}

void TestRecent::rowsShownNewestFirst()
{
    RecentBindings list;
    QVector<BindingHistoryRow> rows;
    for (int seq = 12; seq >= 1; --seq)
        rows << historyRow(seq, QStringLiteral("sent"));
    rows[1] = historyRow(11, QStringLiteral("pending"), 2);
    list.setRows(rows);
    QCOMPARE(list.rows().size(), RecentBindings::MaxRows);
    QCOMPARE(list.rows().first().seq, 12);
    QCOMPARE(list.rows().last().seq, 3);
    list.setVisibleRows(3);
    list.resize(600, list.sizeHint().height());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    for (int i = 0; i < RecentBindings::MaxRows; ++i) {
        auto *row = list.findChild<QPushButton *>(QStringLiteral("pbn_RecentRow%1").arg(i));
        QVERIFY(row);
        QCOMPARE(row->isVisible(), i < 3);
        QCOMPARE(row->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(
        list.findChild<QLabel *>(QStringLiteral("lab_RecentPlate0"))->text(), QStringLiteral("京A12342"));
    QCOMPARE(list.findChild<QLabel *>(QStringLiteral("lab_RecentCard0"))->text(), QStringLiteral("1012"));
    QCOMPARE(list.findChild<QLabel *>(QStringLiteral("lab_RecentTime0"))->text(), QStringLiteral("14:02:00"));
    QCOMPARE(list.findChild<QLabel *>(QStringLiteral("lab_RecentState1"))->text(),
        QStringLiteral("待发送（已试 2 次）"));
    QVERIFY(list.hasPending());
    const int threeRows = list.sizeHint().height();
    list.setVisibleRows(10);
    QVERIFY(list.sizeHint().height() >= threeRows + 7 * 40);

    // The list is as tall with no bindings as with its rows full.
    RecentBindings empty;
    empty.setVisibleRows(3);
    QCOMPARE(empty.sizeHint().height(), threeRows);
    QVERIFY(!empty.hasPending());

    // What changed is shown; what is gone is emptied.
    rows[1] = historyRow(11, QStringLiteral("sent"));
    list.setRows(rows.mid(0, 2));
    QVERIFY(!list.hasPending());
    QCOMPARE(list.findChild<QLabel *>(QStringLiteral("lab_RecentState1"))->text(),
        QStringLiteral("已发送 14:03:27"));
    QVERIFY(list.findChild<QLabel *>(QStringLiteral("lab_RecentPlate2"))->text().isEmpty());
}

// The list's model: a row read again unchanged is not announced, a changed one is (alone), a change
// in the number of rows resets it; the list shows the model it was given as it changes.
void TestRecent::modelAnnouncesOnlyWhatChanged()
{
    station::RecentBindingsModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QVector<BindingHistoryRow> rows {historyRow(3, QStringLiteral("pending")),
        historyRow(2, QStringLiteral("sent")),
        historyRow(1, QStringLiteral("refused"), 1, QStringLiteral("重复"))};
    model.setRows(rows);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), int(station::RecentBindingsModel::ColumnCount));
    const auto text = [&model](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(text(0, station::RecentBindingsModel::PlateColumn), QStringLiteral("京A12343"));
    QCOMPARE(text(0, station::RecentBindingsModel::CardColumn), QStringLiteral("1003"));
    QCOMPARE(text(1, station::RecentBindingsModel::TimeColumn), QStringLiteral("14:02:00"));
    QCOMPARE(text(1, station::RecentBindingsModel::StateColumn), QStringLiteral("已发送 14:03:27"));
    QCOMPARE(text(2, station::RecentBindingsModel::StateColumn), QStringLiteral("被拒绝：重复"));
    QCOMPARE(model.index(2, 0).data(station::RecentBindingsModel::SeqRole).toLongLong(), 1);
    QCOMPARE(model.index(2, 3).data(station::RecentBindingsModel::StoredStateRole).toString(),
        QStringLiteral("refused"));

    model.setRows(rows);
    QCOMPARE(resets.size() + changes.size(), 1);
    rows[0] = historyRow(3, QStringLiteral("pending"), 2);
    model.setRows(rows);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().at(0).toModelIndex().row(), 0);
    QCOMPARE(changes.first().at(1).toModelIndex().row(), 0);
    QCOMPARE(text(0, station::RecentBindingsModel::StateColumn), QStringLiteral("待发送（已试 2 次）"));

    // Beyond the list's rows nothing is kept.
    QVector<BindingHistoryRow> many;
    for (int seq = 12; seq >= 1; --seq)
        many << historyRow(seq, QStringLiteral("sent"));
    model.setRows(many);
    QCOMPARE(resets.size(), 2);
    QCOMPARE(model.rowCount(), int(station::RecentBindingsModel::MaxRows));

    // The list draws the model it is given, and each change the model announces.
    RecentBindings list;
    list.setModel(&model);
    QCOMPARE(list.rows().size(), int(RecentBindings::MaxRows));
    const auto state = [&list](int row) {
        return list.findChild<QLabel *>(QStringLiteral("lab_RecentState%1").arg(row))->text();
    };
    QCOMPARE(state(0), QStringLiteral("已发送 14:03:27"));
    many[0] = historyRow(12, QStringLiteral("refused"));
    model.setRows(many);
    QCOMPARE(state(0), QStringLiteral("被拒绝"));
    QCOMPARE(list.rows().first().state, QStringLiteral("refused"));
    model.setRows(many.mid(0, 1));
    QCOMPARE(list.rows().size(), 1);
    QVERIFY(list.findChild<QLabel *>(QStringLiteral("lab_RecentPlate1"))->text().isEmpty());
}

void TestRecent::onlyRefusedRowsTouchable()
{
    RecentBindings list;
    list.setRows({historyRow(3, QStringLiteral("pending")),
        historyRow(2, QStringLiteral("refused"), 1, QStringLiteral("服务器拒绝")),
        historyRow(1, QStringLiteral("sent"))});
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy touched(&list, &RecentBindings::refusedRowTouched);
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(
            list.findChild<QPushButton *>(QStringLiteral("pbn_RecentRow%1").arg(i)), Qt::LeftButton);
    QCOMPARE(touched.count(), 1);
    QCOMPARE(touched.first().at(0).toLongLong(), 2);
    QCOMPARE(touched.first().at(1).toString(), QStringLiteral("京A12342"));
    QCOMPARE(touched.first().at(2).toString(), QStringLiteral("1002"));
    // It looks touchable: its own frame, and the resend arrow.
    auto *resend = list.findChild<QLabel *>(QStringLiteral("lab_RecentResend1"));
    QVERIFY(resend->isVisible());
    QVERIFY(!list.findChild<QLabel *>(QStringLiteral("lab_RecentResend0"))->isVisible());
    QVERIFY(list.findChild<QPushButton *>(QStringLiteral("pbn_RecentRow1"))->isEnabled());
    QVERIFY(!list.findChild<QPushButton *>(QStringLiteral("pbn_RecentRow0"))->isEnabled());
}

// A column as narrow as beside the keyboard of an 800 x 600 panel: the time gives way, the state
// keeps its word, and no column runs into the next.
void TestRecent::narrowColumn()
{
    RecentBindings list;
    list.setRows({historyRow(3, QStringLiteral("sent")), historyRow(2, QStringLiteral("pending"), 2),
        historyRow(1, QStringLiteral("refused"), 1, QStringLiteral("服务器拒绝"))});
    list.resize(600, list.sizeHint().height());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const auto label = [&list](const char *name, int row) {
        return list.findChild<QLabel *>(QString::fromLatin1(name) + QString::number(row));
    };
    QVERIFY(label("lab_RecentTime", 0)->isVisible());
    QCOMPARE(label("lab_RecentState", 0)->text(), QStringLiteral("已发送 14:03:27"));

    list.resize(300, list.height());
    QTRY_VERIFY(!label("lab_RecentTime", 0)->isVisible());
    const QStringList words {QStringLiteral("已发送"), QStringLiteral("待发送"), QStringLiteral("被拒绝")};
    for (int row = 0; row < 3; ++row) {
        QLabel *state = label("lab_RecentState", row);
        QTRY_VERIFY2(state->text().startsWith(words.at(row)), qPrintable(state->text()));
        QVERIFY(state->fontMetrics().horizontalAdvance(state->text()) <= state->contentsRect().width());
        QLabel *previous = nullptr;
        for (const char *name : {"lab_RecentIcon", "lab_RecentPlate", "lab_RecentCard", "lab_RecentState"}) {
            QLabel *column = label(name, row);
            QVERIFY(column->isVisible());
            QVERIFY2(column->geometry().right() < column->parentWidget()->width(), name);
            if (previous)
                QTRY_VERIFY2(previous->geometry().right() < column->geometry().left(),
                    qPrintable(QStringLiteral("row %1: %2 ends at %3, %4 starts at %5 (row %6 wide)")
                                   .arg(row)
                                   .arg(previous->objectName())
                                   .arg(previous->geometry().right())
                                   .arg(QLatin1String(name))
                                   .arg(column->geometry().left())
                                   .arg(column->parentWidget()->width())));
            previous = column;
        }
    }
    list.resize(600, list.height());
    QTRY_VERIFY(label("lab_RecentTime", 0)->isVisible());
    QCOMPARE(label("lab_RecentState", 0)->text(), QStringLiteral("已发送 14:03:27"));
}

// A reason or plate of any length from the database never widens the page.
void TestRecent::longTextsKeepTheWidth()
{
    RecentBindings list;
    list.setRows({historyRow(1, QStringLiteral("refused"), 1, QStringLiteral("很长的原因"))});
    const QSize before = list.minimumSizeHint();
    BindingHistoryRow row = historyRow(1, QStringLiteral("refused"), 1, QString(500, QLatin1Char('x')));
    row.plate = QString(200, QChar(0x4eac));
    list.setRows({row});
    QCOMPARE(list.minimumSizeHint(), before);
    list.resize(600, list.sizeHint().height());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    auto *state = list.findChild<QLabel *>(QStringLiteral("lab_RecentState0"));
    QVERIFY(state->text().endsWith(QChar(0x2026)));
    QVERIFY(state->fontMetrics().horizontalAdvance(state->text()) <= state->contentsRect().width());
}

void TestRecent::bindConfirmedThenSent()
{
    SimServer server;
    server.setReplyDelay(300);
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames.isEmpty(), 10000);
    QVERIFY(bind(12345, QStringLiteral("京A12345")));
    BindConfirmation *line = confirmation();
    QVERIFY(line);
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), QStringLiteral("已保存 京A12345 ↔ 12345"));
    // In the list as soon as the database worker has read it, well before the server's answer.
    QTRY_COMPARE(rowTexts(0).mid(1),
        (QStringList {QStringLiteral("京A12345"), QStringLiteral("12345"), QStringLiteral("待发送")}));
    QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("已发送 京A12345 ↔ 12345"), 5000);
    QVERIFY(line->isVisible());
    QVERIFY(rowTexts(0).at(3).startsWith(QStringLiteral("已发送 ")));
    QCOMPARE(bindingFrames(), 1);
    QVERIFY(shownTexts().isEmpty());
    // Nothing waits: the list is not read again until something changes.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->core()->recentHistory()->isPolling(), 2000);
    // The line goes after its time (shortened here).
    QSignalSpy expired(line, &BindConfirmation::expired);
    m_window->setNoticeTimings({3000, 50});
    QVERIFY(expired.wait(2000));
    QVERIFY(!line->isVisible());
}

void TestRecent::pendingUntilServerUp()
{
    QVERIFY(start());
    QVERIFY(bind(7996, QStringLiteral("京A12345")));
    QCOMPARE(confirmation()->text(), QStringLiteral("已保存 京A12345 ↔ 7996"));
    QTRY_COMPARE(rowTexts(0).mid(1),
        (QStringList {QStringLiteral("京A12345"), QStringLiteral("7996"), QStringLiteral("待发送")}));
    QVERIFY(
        QRegularExpression(QStringLiteral("\\A\\d\\d:\\d\\d:\\d\\d\\z")).match(rowTexts(0).at(0)).hasMatch());
    // While it waits the list keeps looking.
    QVERIFY(m_window->core()->recentHistory()->isPolling());

    SimServer server;
    QVERIFY(startServer(&server));
    QTRY_VERIFY_WITH_TIMEOUT(rowTexts(0).at(3).startsWith(QStringLiteral("已发送 ")), 15000);
    QCOMPARE(bindingFrames(), 1);
    QVERIFY(shownTexts().isEmpty());
}

void TestRecent::refusedResentByTouch_data()
{
    QTest::addColumn<bool>("resend");
    QTest::newRow("resend") << true;
    QTest::newRow("cancel") << false;
}

void TestRecent::refusedResentByTouch()
{
    QFETCH(bool, resend);
    SimServer server;
    server.setRefuseBindings(true);
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames.isEmpty(), 10000);
    m_responder->setAnswering(false);
    QVERIFY(bind(12345, QStringLiteral("京A12345")));
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts(0).at(3), QStringLiteral("被拒绝"), 5000);
    QCOMPARE(confirmation()->text(), QStringLiteral("被拒绝 京A12345 ↔ 12345"));
    // The box: error icon, what to do first, then what was refused and where to resend it.
    QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 5000);
    QCOMPARE(shownTexts(),
        QStringList {QStringLiteral("数据发送失败，请重新发送\n"
                                    "京A12345（卡 12345）被服务器拒绝，可在最近绑定中重新发送")});
    QCOMPARE(m_responder->shown().first().kind, 2);
    m_responder->openBox()->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_responder->openBox(), 5000);
    QCOMPARE(bindingFrames(), 1);

    server.setRefuseBindings(false);
    m_responder->clear();
    auto *row = m_window->findChild<QPushButton *>(QStringLiteral("pbn_RecentRow0"));
    QVERIFY(row->isVisible() && row->isEnabled());
    QTest::mouseClick(row, Qt::LeftButton);
    // The touch's handler has returned before the question opens.
    QVERIFY(!m_responder->openBox());
    QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 5000);
    frmMessageBox *box = m_responder->openBox();
    QCOMPARE(shownTexts(), QStringList {QStringLiteral("重新发送 京A12345？")});
    QCOMPARE(m_responder->shown().first().kind, 1);
    auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOk"));
    auto *cancel = box->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    QCOMPARE(ok->text(), QStringLiteral("重新发送"));
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    // A second touch while the question is open asks nothing more.
    QTest::mouseClick(row, Qt::LeftButton);
    (resend ? ok : cancel)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_responder->openBox(), 5000);

    BindingOutboxStats stats;
    if (resend) {
        // Sent again at once, not at the sender's next look, and taken.
        QTRY_COMPARE_WITH_TIMEOUT(bindingFrames(), 2, timings().idleCheckMs - 1000);
        // The last binding frame (heartbeats go on beside it).
        QByteArray lastBinding;
        for (const auto &frame : qAsConst(m_frames)) {
            if (frame.first == 0x06)
                lastBinding = frame.second;
        }
        QCOMPARE(lastBinding, QStringLiteral("{\"plateNum\":\"京A12345\",\"vehicleId\":\"12345\"}").toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(rowTexts(0).at(3).startsWith(QStringLiteral("已发送 ")), 5000);
        QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
        QCOMPARE(stats.refused, 0);
        QCOMPARE(stats.pending, 0);
        QVERIFY(LogCapture::contains(QStringLiteral("requeued by the operator")));
    } else {
        // Longer than the sender's idle look: the row stays refused and nothing goes.
        const int seen = m_frames.size();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_frames.size() >= seen + timings().idleCheckMs / timings().heartbeatMs + 1, 15000);
        QCOMPARE(bindingFrames(), 1);
        QCOMPARE(rowTexts(0).at(3), QStringLiteral("被拒绝"));
        QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
        QCOMPARE(stats.refused, 1);
    }
    QCOMPARE(shownTexts().size(), 1);
    m_responder->setAnswering(true);
}

void TestRecent::sameAfterRestart()
{
    SimServer server;
    server.setRefuseBindings(true);
    QVERIFY(startServer(&server));
    QVERIFY(start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames.isEmpty(), 10000);
    QVERIFY(bind(4660, QStringLiteral("京B11111")));
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts(0).at(3), QStringLiteral("被拒绝"), 5000);
    server.setRefuseBindings(false);
    QVERIFY(bind(7996, QStringLiteral("京A12345")));
    QTRY_VERIFY_WITH_TIMEOUT(rowTexts(0).at(3).startsWith(QStringLiteral("已发送 ")), 5000);
    // Taken and never answered: it waits.
    server.setIgnoreBindings(true);
    QVERIFY(bind(12345, QStringLiteral("京C22222")));
    QTRY_COMPARE(rowTexts(2).at(3), QStringLiteral("被拒绝"));
    const QList<QStringList> before {rowTexts(0), rowTexts(1), rowTexts(2)};
    QCOMPARE(before.at(0).at(3), QStringLiteral("待发送"));

    m_window.reset();
    QVERIFY(start());
    QTRY_COMPARE((QList<QStringList> {rowTexts(0), rowTexts(1), rowTexts(2)}), before);
}

void TestRecent::dayChangePrunesHistory()
{
    QVERIFY(addDayChangeRows());
    QVERIFY(start());
    QTRY_COMPARE(rowTexts(1).at(1), QStringLiteral("京A00001"));
    // Armed for the next midnight, and for an hour at most.
    auto *timer = m_window->core()->findChild<QTimer *>(QStringLiteral("m_HistoryDayTimer"));
    QVERIFY(timer && timer->isActive());
    const qint64 toMidnight =
        QDateTime::currentDateTime().msecsTo(QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)));
    QVERIFY(timer->remainingTime() <= qMin<qint64>(toMidnight + 1000, 3600 * 1000));

    m_window->core()->pruneHistory();
    QTRY_COMPARE(historyPlates(), QStringList {QStringLiteral("京A00002")});
    QTRY_VERIFY(rowTexts(1).at(1).isEmpty());
    QCOMPARE(rowTexts(0).at(1), QStringLiteral("京A00002"));
    QVERIFY(timer->isActive());
}

void TestRecent::heldDatabaseLeavesTheWindowTurning_data()
{
    QTest::addColumn<bool>("dayChange");
    QTest::newRow("resend") << false;
    QTest::newRow("day change") << true;
}

// Another program holds the write lock while the operator resends a refused binding, or while the day
// change prunes the history: the window's event loop turns on (a 10 ms timer's ticks keep coming),
// nothing changes while the write waits, and once the lock is gone the write and the list follow.
void TestRecent::heldDatabaseLeavesTheWindowTurning()
{
    QFETCH(bool, dayChange);
    m_SqliteAssistant->setBusyTimeout(8000); // the worker's too: it outlasts the second of the lock
    const QString refused = QStringLiteral("被拒绝");
    if (dayChange) {
        QVERIFY(addDayChangeRows());
    } else {
        // Refused by a server that is not there now: requeued, it stays pending.
        QVERIFY(m_db->bind(QStringLiteral("京A12345"), QStringLiteral("12345")));
        QCOMPARE(m_SqliteAssistant->Update_BindingOutboxRefused(1, QStringLiteral("服务器拒绝")), 0L);
    }
    QVERIFY(start());
    if (dayChange)
        QTRY_COMPARE(rowTexts(1).at(1), QStringLiteral("京A00001"));
    else
        QTRY_COMPARE(rowTexts(0).at(3), refused);
    QVERIFY(windowSettled(m_window.get()));
    frmMessageBox *question = nullptr;
    if (!dayChange) {
        m_responder->setAnswering(false);
        QTest::mouseClick(
            m_window->findChild<QPushButton *>(QStringLiteral("pbn_RecentRow0")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 5000);
        question = m_responder->openBox();
        QCOMPARE(shownTexts(), QStringList {QStringLiteral("重新发送 京A12345？")});
    }

    RawConnection locker(m_db->path(), QStringLiteral("locker"));
    QVERIFY(locker.exec(QStringLiteral("BEGIN IMMEDIATE")));
    struct Release
    {
        RawConnection *locker;
        ~Release()
        {
            if (locker)
                locker->exec(QStringLiteral("ROLLBACK"));
        }
    } releaseAtEnd {&locker};

    LoopProbe probe;
    if (dayChange) {
        auto *dayTimer = m_window->core()->findChild<QTimer *>(QStringLiteral("m_HistoryDayTimer"));
        dayTimer->stop();
        m_window->core()->pruneHistory();
        // Armed again at once, not after the pruning.
        QVERIFY(dayTimer->isActive());
    } else {
        question->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    }
    const qint64 returned = probe.elapsed();
    // A second of the lock held: the ticks keep coming, nothing is written or said meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(probe.ticks >= 50 && probe.elapsed() >= 1000, 5000);
    BindingOutboxStats stats;
    if (dayChange) {
        QCOMPARE(historyPlates(), (QStringList {QStringLiteral("京A00001"), QStringLiteral("京A00002")}));
        QCOMPARE(rowTexts(1).at(1), QStringLiteral("京A00001"));
    } else {
        QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
        QCOMPARE(stats.refused, 1);
        QCOMPARE(rowTexts(0).at(3), refused);
        QVERIFY(!LogCapture::contains(QStringLiteral("requeued by the operator")));
    }
    QCOMPARE(shownTexts().size(), dayChange ? 0 : 1);

    QVERIFY(locker.exec(QStringLiteral("ROLLBACK")));
    releaseAtEnd.locker = nullptr;
    if (dayChange) {
        QTRY_COMPARE_WITH_TIMEOUT(historyPlates(), QStringList {QStringLiteral("京A00002")}, 10000);
        QTRY_VERIFY(rowTexts(1).at(1).isEmpty());
        QCOMPARE(rowTexts(0).at(1), QStringLiteral("京A00002"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rowTexts(0).at(3).startsWith(QStringLiteral("待发送")), 10000);
        QVERIFY(LogCapture::contains(QStringLiteral("binding 1 requeued by the operator")));
        QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
        QCOMPARE(stats.refused, 0);
        QCOMPARE(stats.pending, 1);
    }
    QCOMPARE(shownTexts().size(), dayChange ? 0 : 1);
    probe.stop();
    // The action returned at once and no tick came late by anything near the second of the lock.
    QVERIFY2(returned < 500, qPrintable(QString::number(returned)));
    QVERIFY2(probe.longestGap < 500, qPrintable(QString::number(probe.longestGap)));
    m_responder->setAnswering(true);
}

// The sender tells of each change it makes: fifty of them while the list's read is on its way cost one
// read more, not fifty, and that one shows what changed meanwhile.
void TestRecent::burstOfChangesReadsTheListOnce()
{
    QVERIFY(m_db->addHistory(1, QStringLiteral("京A00001"), QStringLiteral("1000"),
        kToday + QStringLiteral(" 08:00:00"), QStringLiteral("sent")));
    QVERIFY(start());
    QTRY_COMPARE(rowTexts(0).at(1), QStringLiteral("京A00001"));
    auto *page = m_window->findChild<vidstation::BindingPage *>();
    QVERIFY(page);
    QSignalSpy reads(page, &vidstation::BindingPage::recentBindingsRead);

    const int burst = 50;
    for (int i = 0; i < burst; ++i) {
        emit m_window->core()->outboxChanged();
        if (i == 0)
            QVERIFY(m_db->addHistory(2, QStringLiteral("京A00002"), QStringLiteral("1001"),
                kToday + QStringLiteral(" 09:00:00"), QStringLiteral("sent")));
    }
    QTRY_COMPARE(rowTexts(0).at(1), QStringLiteral("京A00002"));
    QCOMPARE(rowTexts(1).at(1), QStringLiteral("京A00001"));
    // The read asked first and the one asked again after it; the start's own may still add one.
    QTRY_VERIFY(reads.count() >= 2);
    QVERIFY2(reads.count() <= 3, qPrintable(QString::number(reads.count())));
}

// In the 800 x 600 window the keyboard and the list do not fit at once: the list makes way while the
// keyboard is open and is back after the bind, which closes it.
void TestRecent::listBesideTheKeyboard()
{
    QVERIFY(start());
    QCOMPARE(m_window->height(), 600);
    auto *feedback = m_window->findChild<QWidget *>(QStringLiteral("widget_Feedback"));
    auto *keyboard = m_window->findChild<QWidget *>(QStringLiteral("groupBox"));
    auto *page = m_window->findChild<QWidget *>(QStringLiteral("page"));
    QVERIFY(feedback && keyboard && page);
    QVERIFY(feedback->isVisible());
    QCOMPARE(recent()->visibleRows(), 3);
    const auto placed = [page](QWidget *w) { return QRect(w->mapTo(page, QPoint()), w->size()); };
    QVERIFY(page->rect().contains(placed(feedback)));
    // The keyboard opens into its own room: the list stays, nothing overlaps, and it stays open
    // for the next vehicle.
    m_window->findChild<QPushButton *>(QStringLiteral("pbn_QuickInput"))->click();
    QVERIFY(keyboard->isVisible());
    QVERIFY(feedback->isVisible());
    QVERIFY(page->rect().contains(placed(keyboard)));
    QVERIFY(!placed(keyboard).intersects(placed(feedback)));
    QVERIFY(bind(7996, QStringLiteral("京A12345")));
    QVERIFY(keyboard->isVisible());
    QVERIFY(feedback->isVisible());
    QCOMPARE(confirmation()->text(), QStringLiteral("已保存 京A12345 ↔ 7996"));
    // Ten rows once the window is tall enough for them.
    m_window->resize(1024, 768);
    QTRY_COMPARE(recent()->visibleRows(), int(RecentBindings::MaxRows));
}

QTEST_MAIN(TestRecent)
#include "tst_recent.moc"
