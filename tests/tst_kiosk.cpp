// The station on touch panels of 800 x 600 to 1920 x 1080 in kiosk mode, each size on a display of its
// own (Xvfb): what a gloved finger must find, where it must find it, and nothing cut or covered.

#include "BindConfirmation.h"
#include "BoxCheck.h"
#include "LayoutCheck.h"
#include "LoginDlg.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "PasswordHash.h"
#include "PtyPair.h"
#include "RecentBindings.h"
#include "SettingKeys.h"
#include "SignKey.h"
#include "StateBanner.h"
#include "StationSetup.h"
#include "TouchKeyboard.h"
#include "frmMessageBox.h"
#include "pingtestutil.h"
#include "stationtestutil.h"
#include "xvfbdisplay.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QByteArray kKey = "604817";
const QString kPassword = QStringLiteral("Gate#7-pit");
const char *const kChildVariable = "KIOSK_LAYOUT_CHILD";

template<typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

QRect inWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The distance between two rectangles that do not overlap (0 when they touch or overlap).
int gapBetween(const QRect &a, const QRect &b)
{
    const int dx = qMax(0, qMax(b.left() - a.right() - 1, a.left() - b.right() - 1));
    const int dy = qMax(0, qMax(b.top() - a.bottom() - 1, a.top() - b.bottom() - 1));
    return qMax(dx, dy);
}

QString faults(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

QList<QWidget *> visibleControls(QWidget *root)
{
    QList<QWidget *> out;
    const auto widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)
            || (qobject_cast<QLineEdit *>(w) && !qobject_cast<QComboBox *>(w->parentWidget())))
            out << w;
    }
    return out;
}

// Inspects the next box that opens, from inside its own event loop, then lets the responder answer it.
void inspectNextBox(MessageBoxResponder *responder, const std::function<void(frmMessageBox *)> &inspect)
{
    responder->setAnswering(false);
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, responder, inspect] {
        frmMessageBox *box = responder->openBox();
        if (!box || !box->isVisible())
            return;
        inspect(box);
        responder->setAnswering(true);
        poll->deleteLater();
    });
    poll->start(50);
}

// What the binding page makes of the screen's room: its smallest key, and whether the fields stand
// above the keyboard (from 1024 x 768 up) or beside it.
struct PageRoom
{
    QSize key;
    bool fieldsAbove;
};

PageRoom pageRoom()
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (screen.height() >= 1080)
        return {QSize(80, 80), true}; // about 15 mm on a 21.5" panel
    if (screen.height() >= 800)
        return {QSize(56, 56), true};
    if (screen.height() >= 768)
        return {QSize(52, 52), true};
    return {QSize(40, 48), false};
}

void saveShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("KIOSK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString file = QDir(dir).filePath(
        QStringLiteral("station-kiosk-%1x%2-%3.png").arg(screen.width()).arg(screen.height()).arg(name));
    QVERIFY2(w->grab().save(file), qPrintable(file));
}

} // namespace

// Runs on a display of one size (the parent below starts it under Xvfb).
class KioskScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void bindingPage();
    void nothingMovesWhileWorking();
    void boxesOnTheWindow();
    void settingsPage();
    void loginDialog();

private:
    MainWindow *start();
    // Bindings in the history, for the recent list to show at the start.
    void fillHistory();
    // The confirmation of a binding just made, as long as its text gets.
    void showConfirmation(MainWindow *w);
    int recentRows() const;

    std::unique_ptr<StationDatabase> m_db;
    std::unique_ptr<PtyPair> m_reader;
    std::unique_ptr<MessageBoxResponder> m_responder;
    std::unique_ptr<AnsweringProbe> m_probe;
    std::unique_ptr<MainWindow> m_window;
    qreal m_scale = 1;
};

void KioskScreen::initTestCase()
{
    myHelper::SetKioskMode(true);
    myHelper::SetStyle(QStringLiteral("blue"));
    SignKey::set(kKey);
    m_scale = myHelper::UiScale(nullptr);
    qInfo("screen %dx%d, scale %.2f", QGuiApplication::primaryScreen()->size().width(),
        QGuiApplication::primaryScreen()->size().height(), m_scale);
}

void KioskScreen::init()
{
    m_db = std::make_unique<StationDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(m_db->set(ServerIP, QStringLiteral("127.0.0.1")));
    QVERIFY(m_db->set(ServerProt, QStringLiteral("9")));
    QVERIFY(
        m_db->set(SettingKeys::LoginPassword, PasswordHash::hash(kPassword, PasswordHash::minIterations)));
    m_reader = std::make_unique<PtyPair>();
    QVERIFY(m_reader->isOpen());
    DataBase_ServerIP = QStringLiteral("127.0.0.1");
    DataBase_ServerProt = QStringLiteral("9");
    DataBase_ComName = m_reader->slavePath();
    DataBase_ComBund = QStringLiteral("57600");
    m_responder = std::make_unique<MessageBoxResponder>();
    fillHistory();
}

void KioskScreen::cleanup()
{
    m_window.reset();
    m_probe.reset();
    m_responder.reset();
    m_reader.reset();
    m_db.reset();
}

int KioskScreen::recentRows() const
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    return screen.width() >= 1024 && screen.height() >= 768 ? 10 : 3;
}

MainWindow *KioskScreen::start()
{
    m_probe = std::make_unique<AnsweringProbe>(true);
    m_window = std::make_unique<MainWindow>(
        vidstation::buildStationCore(m_SqliteAssistant), nullptr, m_probe.get(), true);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (!QTest::qWaitFor([&] { return m_window->geometry() == screen; }, 5000))
        qWarning(
            "window at %d,%d %dx%d", m_window->x(), m_window->y(), m_window->width(), m_window->height());
    showConfirmation(m_window.get());
    // The window's sizes follow its size: wait until the fonts for the screen are in place.
    const qreal scale = 1 + (myHelper::UiScale(m_window.get()) - 1) * 0.3;
    auto *plate = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"));
    if (!QTest::qWaitFor([&] { return qAbs(plate->font().pointSizeF() - 22 * scale) < 0.2; }, 5000))
        qWarning("the plate field's font is %.1f pt", plate->font().pointSizeF());
    // The reader's state reaches the banner once the port is open.
    if (!QTest::qWaitFor(
            [&] {
                return m_window->findChild<QLabel *>(QStringLiteral("lab_ReaderText"))->text()
                    == QStringLiteral("读卡器 正常");
            },
            5000))
        qWarning("the reader did not open");
    QTest::qWait(0);
    return m_window.get();
}

void KioskScreen::fillHistory()
{
    // Ten bindings of today, newest last, in every state a row can show; the longest texts they take.
    // The newest waits in the outbox for the server.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (int i = 0; i < RecentBindings::MaxRows - 1; ++i) {
        const QString state = i % 3 == 1 ? QStringLiteral("refused") : QStringLiteral("sent");
        QVERIFY(m_db->addHistory(100 + i, QStringLiteral("京A1234%1").arg(i) + (i % 2 ? "D" : ""),
            QString::number(65530 + i % 6), today + QStringLiteral(" 10:%1:00").arg(10 + i), state,
            QStringLiteral("服务器拒绝")));
    }
    QVERIFY(m_db->bind(QStringLiteral("京A12349D"), QStringLiteral("65535")));
}

void KioskScreen::showConfirmation(MainWindow *w)
{
    auto *confirmation = w->findChild<BindConfirmation *>();
    QVERIFY(confirmation);
    confirmation->showSaved(99, QStringLiteral("京A12345D"), QStringLiteral("65535"));
}

void KioskScreen::bindingPage()
{
    MainWindow *w = start();
    QVERIFY(w);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A page that needs more than the screen makes the window grow past it.
    QVERIFY2(w->geometry() == screen,
        qPrintable(QStringLiteral("window %1x%2, its layout needs %3x%4")
                       .arg(w->width())
                       .arg(w->height())
                       .arg(w->minimumSizeHint().width())
                       .arg(w->minimumSizeHint().height())));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->isFullScreen());

    // Every button inside the screen and a finger's size, nothing on top of another, nothing cut.
    QVERIFY2(LayoutCheck::targetsInside(w, QSize(40, 44)).isEmpty(),
        qPrintable(faults(LayoutCheck::targetsInside(w, QSize(40, 44)))));
    QVERIFY2(
        LayoutCheck::overlappingTargets(w).isEmpty(), qPrintable(faults(LayoutCheck::overlappingTargets(w))));
    // The banner's words are laid out once the reader's state has arrived.
    QTRY_VERIFY2_WITH_TIMEOUT(
        LayoutCheck::clippedTexts(w).isEmpty(), qPrintable(faults(LayoutCheck::clippedTexts(w))), 5000);
    saveShot(w, QStringLiteral("main"));
    // The fonts grow with the window, and the fields' text is larger than the labels'.
    const qreal scale = myHelper::UiScale(w);
    QVERIFY(child<QLabel>(w, "label")->font().pointSizeF() >= 12 * (1 + (scale - 1) * 0.3) - 0.1);
    QVERIFY(
        child<QLineEdit>(w, "lineEdit_CarPlnum")->font().pointSizeF() >= 22 * (1 + (scale - 1) * 0.3) - 0.1);

    // The keyboard is there without asking for it, its keys as large as the screen's room allows.
    const PageRoom room = pageRoom();
    auto *keyboard = child<QGroupBox>(w, "groupBox");
    QVERIFY(keyboard->isVisible());
    QVERIFY(!child<QPushButton>(w, "pbn_QuickInput")->isVisible());
    QMap<int, QList<QRect>> rows;
    for (int i = 1; i <= 70; ++i) {
        auto *key = w->findChild<QPushButton *>(QStringLiteral("pushButton_%1").arg(i));
        QVERIFY(key);
        const QRect r = inWindow(key);
        QVERIFY2(r.width() >= room.key.width() && r.height() >= room.key.height(),
            qPrintable(QStringLiteral("%1: %2x%3").arg(key->objectName()).arg(r.width()).arg(r.height())));
        rows[r.y()].append(r);
    }
    QCOMPARE(rows.size(), 7);
    int lastBottom = -1000;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QVERIFY2(it.key() - lastBottom - 1 >= 6, "rows of keys less than 6 px apart");
        lastBottom = it.value().first().bottom();
        for (int k = 1; k < it.value().size(); ++k)
            QVERIFY2(
                it.value().at(k).left() - it.value().at(k - 1).right() - 1 >= 6, "keys less than 6 px apart");
    }

    // "绑定": at least 120 x 60, the largest button, as high as any control, 16 px clear of all. The
    // recent bindings' rows are a list's lines, as wide as the list: higher than none, but not smaller.
    auto *bind = child<QPushButton>(w, "pbn_Bind");
    const auto *list = w->findChild<RecentBindings *>();
    const QRect bindRect = inWindow(bind);
    QVERIFY2(bindRect.width() >= 120 && bindRect.height() >= 60,
        qPrintable(QStringLiteral("%1x%2").arg(bindRect.width()).arg(bindRect.height())));
    for (QWidget *other : visibleControls(w)) {
        if (other == bind)
            continue;
        const QRect r = inWindow(other);
        if (qobject_cast<QAbstractButton *>(other) && !list->isAncestorOf(other))
            QVERIFY2(r.width() * r.height() < bindRect.width() * bindRect.height(),
                qPrintable(LayoutCheck::describe(other)));
        QVERIFY2(r.height() <= bindRect.height(), qPrintable(LayoutCheck::describe(other)));
        QVERIFY2(gapBetween(r, bindRect) >= 16,
            qPrintable(QStringLiteral("%1 %2 px from 绑定")
                           .arg(LayoutCheck::describe(other))
                           .arg(gapBetween(r, bindRect))));
    }

    // The screen used well: nothing empty over a fifth of it; "绑定" larger than a key, beside the plate
    // field or directly under it, near the keyboard; above the keyboard the fields at least half as
    // wide as it and the confirmation next to "绑定"; the recent list no wider than its texts need.
    const QStringList empty = LayoutCheck::emptyRegions(w);
    QVERIFY2(empty.isEmpty(), qPrintable(faults(empty)));
    const qreal pageScale = 1 + (scale - 1) * 0.3;
    const QRect key = inWindow(child<QPushButton>(w, "pushButton_1"));
    const QRect plate = inWindow(child<QLineEdit>(w, "lineEdit_CarPlnum"));
    const QRect keys = inWindow(keyboard);
    qInfo("keys %dx%d, 绑定 %dx%d, fields %d px wide, largest empty region %dx%d", key.width(), key.height(),
        bindRect.width(), bindRect.height(), plate.width(), LayoutCheck::largestEmptyRect(w).width(),
        LayoutCheck::largestEmptyRect(w).height());
    QVERIFY(bindRect.width() > key.width() && bindRect.height() > key.height());
    const int near = qRound(32 * pageScale);
    const bool beside = bindRect.top() <= plate.bottom() && bindRect.bottom() >= plate.top()
        && gapBetween(bindRect, plate) <= near;
    const bool under = bindRect.left() <= plate.right() && bindRect.right() >= plate.left()
        && bindRect.top() > plate.bottom() && gapBetween(bindRect, plate) <= near;
    QVERIFY2(beside || under,
        qPrintable(QStringLiteral("绑定 %1 px from the plate field").arg(gapBetween(bindRect, plate))));
    QVERIFY2(gapBetween(bindRect, keys) <= qRound(48 * pageScale),
        qPrintable(QStringLiteral("绑定 %1 px from the keyboard").arg(gapBetween(bindRect, keys))));
    if (room.fieldsAbove) {
        for (const char *name : {"lineEdit_EPC", "lineEdit_CarPlnum"})
            QVERIFY2(child<QLineEdit>(w, name)->width() >= keys.width() / 2, name);
        const QRect line = inWindow(w->findChild<BindConfirmation *>());
        QVERIFY2(gapBetween(line, bindRect) <= near,
            qPrintable(QStringLiteral("the confirmation %1 px from 绑定").arg(gapBetween(line, bindRect))));
    }
    QVERIFY2(list->width() <= list->fullWidth(),
        qPrintable(
            QStringLiteral("list %1 px wide, its texts need %2").arg(list->width()).arg(list->fullWidth())));

    // The confirmation and the recent rows, whole, between the keyboard and the banner.
    auto *banner = w->findChild<QWidget *>(QStringLiteral("StateBanner"));
    QVERIFY(banner && banner->isVisible());
    const QRect bannerRect = inWindow(banner);
    QVERIFY(QRect(QPoint(0, 0), w->size()).contains(bannerRect));
    auto *confirmation = w->findChild<BindConfirmation *>();
    auto *recent = w->findChild<RecentBindings *>();
    QVERIFY(confirmation->isVisible() && recent->isVisible());
    QVERIFY(recent->visibleRows() >= recentRows());
    QList<QWidget *> feedback {confirmation};
    int rowsShown = 0;
    for (QPushButton *row : recent->findChildren<QPushButton *>()) {
        if (row->isVisible()) {
            feedback << row;
            ++rowsShown;
        }
    }
    QCOMPARE(rowsShown, recentRows());
    for (QWidget *part : qAsConst(feedback)) {
        const QRect r = inWindow(part);
        QVERIFY2(r.height() >= part->minimumSizeHint().height(), qPrintable(LayoutCheck::describe(part)));
        QVERIFY2(r.bottom() < bannerRect.top(), qPrintable(LayoutCheck::describe(part)));
        QVERIFY2(r.intersected(inWindow(keyboard)).isEmpty(), qPrintable(LayoutCheck::describe(part)));
    }
    // The banner's words and glyphs read from a metre away.
    for (const char *name : {"lab_ReaderIcon", "lab_ServerIcon"}) {
        auto *icon = child<QLabel>(w, name);
        QVERIFY(QFontMetrics(icon->font()).height() >= 20);
        QVERIFY(icon->isVisible());
    }
}

void KioskScreen::nothingMovesWhileWorking()
{
    MainWindow *w = start();
    QVERIFY(w);
    const QList<QWidget *> watched {child<QWidget>(w, "lineEdit_EPC"), child<QWidget>(w, "lineEdit_CarPlnum"),
        child<QWidget>(w, "groupBox"), child<QWidget>(w, "pbn_Bind"), w->findChild<BindConfirmation *>(),
        w->findChild<RecentBindings *>()};
    QList<QRect> before;
    for (QWidget *x : watched)
        before << inWindow(x);

    // A card, a plate typed on the keys, a refused bind, a binding, a fault in the banner.
    QVERIFY(m_reader->write(QByteArray::fromHex("a00b01001f3c5a78")));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(w, "lineEdit_EPC")->text(), QStringLiteral("7996"), 5000);
    for (const QString &label :
        {QStringLiteral("京"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("2")}) {
        QPushButton *key = nullptr;
        for (QPushButton *b : child<QGroupBox>(w, "groupBox")->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == label)
                key = b;
        QVERIFY(key);
        QTest::mouseClick(key, Qt::LeftButton);
    }
    QCOMPARE(child<QLineEdit>(w, "lineEdit_CarPlnum")->text(), QStringLiteral("京A12"));
    QTest::mouseClick(child<QPushButton>(w, "pbn_Bind"), Qt::LeftButton); // incomplete: the hint
    QVERIFY(child<QLabel>(w, "lab_PlateHint")->isVisible());
    typeText(child<QLineEdit>(w, "lineEdit_CarPlnum"), QStringLiteral("345"));
    QTest::mouseClick(child<QPushButton>(w, "pbn_Bind"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_db->bindings().contains(QStringLiteral("京A12345=7996")), 5000);
    QVERIFY(child<QGroupBox>(w, "groupBox")->isVisible()); // still open for the next vehicle
    // A fault takes a line of its own in the banner: the page gives room from its empty bottom.
    auto *banner = child<StateBanner>(w, "StateBanner");
    banner->setFault(QStringLiteral("数据库写入失败: 磁盘已满"));
    QTRY_VERIFY(child<QLabel>(w, "lab_FaultText")->isVisible());
    QTRY_VERIFY2_WITH_TIMEOUT(
        LayoutCheck::clippedTexts(w).isEmpty(), qPrintable(faults(LayoutCheck::clippedTexts(w))), 5000);
    // Still the screen: a page that needed more would have made the window grow past it.
    QCOMPARE(w->geometry(), QGuiApplication::primaryScreen()->geometry());
    for (int i = 0; i < watched.size(); ++i)
        QCOMPARE(inWindow(watched.at(i)), before.at(i));
}

void KioskScreen::boxesOnTheWindow()
{
    MainWindow *w = start();
    QVERIFY(w);
    m_responder->clear();
    // A box of the page, and the close question with a binding left, on two lines.
    QStringList seen;
    const auto inspect = [&seen, w, this](frmMessageBox *box) {
        seen << LayoutCheck::centredOn(box, w) << LayoutCheck::all(box, QSize(44, 44))
             << BoxCheck::fingerFaults(box, m_scale);
        seen << (box->findChild<QPushButton *>(QStringLiteral("btnCancel"))->isVisible()
                ? QStringLiteral("cancel")
                : QStringLiteral("ok only"));
    };
    inspectNextBox(m_responder.get(), inspect);
    QTest::mouseClick(child<QPushButton>(w, "pbn_Bind"), Qt::LeftButton);
    QCOMPARE(m_responder->shown().size(), 1);
    QCOMPARE(m_responder->shown().last().text, QStringLiteral("请检查射频识别卡是否正常"));
    seen.removeAll(QString());
    QCOMPARE(seen, QStringList {QStringLiteral("ok only")}); // centred, nothing cut, it only informs

    // The window's close asks no question a passer-by could answer: it is handed on for the
    // administrator's password (the login dialog asks for it).
    QSignalSpy closeRequested(w, &MainWindow::closeRequested);
    QVERIFY(!w->close());
    QCOMPARE(closeRequested.count(), 1);
    QCOMPARE(m_responder->shown().size(), 1);
    QVERIFY(w->isVisible());

    // A question on two lines, as the station asks them outside the kiosk.
    seen.clear();
    m_responder->answer(QuestionAnswer::Cancel);
    inspectNextBox(m_responder.get(), inspect);
    QCOMPARE(myHelper::ShowMessageBoxQuesion(
                 QStringLiteral("还有 1 条绑定未发送，下次启动后自动发送\n确定要关闭了吗？"), w),
        0);
    QCOMPARE(m_responder->shown().last().text,
        QStringLiteral("还有 1 条绑定未发送，下次启动后自动发送\n确定要关闭了吗？"));
    seen.removeAll(QString());
    QCOMPARE(seen, QStringList {QStringLiteral("cancel")});
    // Nothing on a touch panel has a keyboard mnemonic.
    QVERIFY2(BoxCheck::mnemonics(w).isEmpty(), qPrintable(faults(BoxCheck::mnemonics(w))));
}

void KioskScreen::settingsPage()
{
    MainWindow *w = start();
    QVERIFY(w);
    auto *title = child<QLabel>(w, "lab_title");
    const QRect titleHidden = inWindow(title);
    QTest::mouseDClick(title, Qt::LeftButton);
    auto *config = child<QPushButton>(w, "pbn_config");
    QVERIFY(config->isVisible());
    // The technician's target appears where its room was kept: the title does not move.
    QCoreApplication::processEvents();
    QCOMPARE(inWindow(title), titleHidden);
    QTRY_VERIFY2_WITH_TIMEOUT(LayoutCheck::all(w, QSize(40, 44)).isEmpty(),
        qPrintable(faults(LayoutCheck::all(w, QSize(40, 44)))), 5000);
    QTest::mouseClick(config, Qt::LeftButton);
    auto *page = child<QWidget>(w, "page_2");
    QCOMPARE(child<QStackedWidget>(w, "stackedWidget")->currentWidget(), page);
    QTRY_VERIFY2_WITH_TIMEOUT(LayoutCheck::all(w, QSize(44, 44)).isEmpty(),
        qPrintable(faults(LayoutCheck::all(w, QSize(44, 44)))), 5000);
    for (QWidget *control : visibleControls(page))
        QVERIFY2(control->height() >= 44, qPrintable(LayoutCheck::describe(control)));
    // The running time, small, on this page.
    QTRY_VERIFY_WITH_TIMEOUT(
        child<QLabel>(w, "m_systemTime")->isVisible() && !child<QLabel>(w, "m_systemTime")->text().isEmpty(),
        5000);
    QVERIFY(LayoutCheck::clippedTexts(page).isEmpty());

    // The numeric pad beside the address and port, its keys as large as the plate keys.
    auto *ip = child<QLineEdit>(w, "lineEdit_serverIP");
    auto *port = child<QLineEdit>(w, "lineEdit_serverPort");
    auto *pad = child<QWidget>(page, "numericPad");
    QVERIFY(pad && pad->isVisible());
    QVERIFY(QRect(QPoint(), page->size()).contains(QRect(pad->mapTo(page, QPoint()), pad->size())));
    for (QLineEdit *field : {ip, port, child<QLineEdit>(w, "lineEdit_stationCode")})
        QVERIFY2(!inWindow(field).intersects(inWindow(pad)), qPrintable(LayoutCheck::describe(field)));
    const QSize plateKey = child<QPushButton>(w, "pushButton_41")->size();
    const auto padKeys = pad->findChildren<QPushButton *>();
    QCOMPARE(padKeys.size(), 15);
    for (QPushButton *key : padKeys) {
        QVERIFY2(key->width() >= plateKey.width() && key->height() >= plateKey.height(),
            qPrintable(LayoutCheck::describe(key)));
        QCOMPARE(key->focusPolicy(), Qt::NoFocus);
    }
    const auto padKey = [&padKeys](const QString &label) -> QPushButton * {
        for (QPushButton *key : padKeys) {
            if (key->text() == label)
                return key;
        }
        qWarning("no pad key %s", qPrintable(label));
        return nullptr;
    };
    const auto touch = [&padKey](const QString &labels) {
        for (const QString &label : labels.split(QLatin1Char(' '))) {
            QPushButton *key = padKey(label);
            if (!key)
                return false;
            QTest::mouseClick(key, Qt::LeftButton);
        }
        return true;
    };
    // The cursor waits in the address field; "下一项" takes it to the port.
    QTRY_COMPARE_WITH_TIMEOUT(w->focusWidget(), static_cast<QWidget *>(ip), 5000);
    auto *cancel = child<QPushButton>(w, "pbn_cancel");
    QCOMPARE(cancel->text(), QStringLiteral("返回"));
    QVERIFY(touch(QStringLiteral("清空 1 2 7 . 0 . 0 . 1 1 退格")));
    QCOMPARE(ip->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(cancel->text(), QStringLiteral("返回"));
    QVERIFY(touch(QStringLiteral("下一项 清空 4 0 0 0 9")));
    QCOMPARE(w->focusWidget(), static_cast<QWidget *>(port));
    QCOMPARE(port->text(), QStringLiteral("40009"));
    QCOMPARE(ip->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(cancel->text(), QStringLiteral("取消"));

    // The lists' entries are targets too.
    for (QComboBox *list :
        {child<QComboBox>(w, "comboBox_comName"), child<QComboBox>(w, "comboBox_baudRate")}) {
        list->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), 5000);
        const QRect entry = list->view()->visualRect(list->model()->index(0, 0));
        QVERIFY2(entry.height() >= 44, qPrintable(QString::number(entry.height())));
        list->hidePopup();
    }
    // The running time keeps its place and width as its text changes.
    auto *time = child<QLabel>(w, "m_systemTime");
    const QRect timeBefore = inWindow(time);
    const QString textBefore = time->text();
    for (int i = 0; i < 600; ++i)
        w->SoftBreathTick();
    QVERIFY(time->text() != textBefore);
    QCoreApplication::processEvents();
    QCOMPARE(inWindow(time), timeBefore);
    saveShot(w, QStringLiteral("settings"));

    // "确定" on the pad saves; the station is then back on the binding page, as the box says.
    m_responder->clear();
    QVERIFY(touch(QStringLiteral("确定")));
    QTRY_COMPARE_WITH_TIMEOUT(m_db->get(ServerProt), QStringLiteral("40009"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_responder->shown().size(), 1, 5000);
    QCOMPARE(m_responder->shown().first().text, QStringLiteral("配置已保存并生效，已回到绑定页面"));
    QCOMPARE(child<QStackedWidget>(w, "stackedWidget")->currentWidget(), child<QWidget>(w, "page"));
    QVERIFY(!config->isVisible());
}

void KioskScreen::loginDialog()
{
    LoginDlg dialog(vidstation::buildStationCore(m_SqliteAssistant), nullptr, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.geometry(), screen, 5000);
    auto *keyboard = dialog.findChild<TouchKeyboard *>();
    QVERIFY(keyboard && keyboard->isVisible());
    QVERIFY(!child<QPushButton>(&dialog, "pbn_min")->isVisible());
    QVERIFY(child<QPushButton>(&dialog, "pbn_close")->isVisible());
    for (QPushButton *key : keyboard->findChildren<QPushButton *>())
        QVERIFY2(key->height() >= 48, qPrintable(key->objectName()));
    // As large as the plate keys of the main window on the same screen.
    const auto plateKey = dialog.mainWindow()->findChild<QPushButton *>(QStringLiteral("pushButton_1"));
    dialog.mainWindow()->resize(screen.size());
    QVERIFY(keyboard->key(QLatin1Char('a'))->height() >= plateKey->height());

    // An Enter key; the labels drawn large enough to read (small letters 16 px high at 800 x 600,
    // 24 px at 1920 x 1080), the field labels as large.
    const qreal grow = 1 + (m_scale - 1) * 0.625;
    QVERIFY(keyboard->enterKey() && keyboard->enterKey()->isVisible());
    int smallest = 1000;
    for (QPushButton *key : keyboard->findChildren<QPushButton *>()) {
        if (key->text().size() == 1 && key->text().at(0).isLetterOrNumber())
            smallest = qMin(smallest, QFontMetrics(key->font()).tightBoundingRect(key->text()).height());
    }
    QVERIFY2(smallest >= qRound(16 * grow), qPrintable(QString::number(smallest)));
    for (const char *name : {"lab_user", "lab_pwd"})
        QVERIFY2(QFontInfo(child<QLabel>(&dialog, name)->font()).pixelSize() >= qRound(16 * grow), name);
    // "登录" at least as tall as any key and 16 px clear of them.
    auto *login = child<QPushButton>(&dialog, "pbn_login");
    const QRect loginRect = inWindow(login);
    for (QPushButton *key : keyboard->findChildren<QPushButton *>()) {
        QVERIFY2(login->height() >= key->height(),
            qPrintable(QStringLiteral("%1 %2 high, 登录 %3")
                           .arg(LayoutCheck::describe(key))
                           .arg(key->height())
                           .arg(login->height())));
        QVERIFY2(gapBetween(loginRect, inWindow(key)) >= 16, qPrintable(LayoutCheck::describe(key)));
    }
    // The system's name and the main window's title each drawn in one font: the font has every letter.
    for (QLabel *title :
        {child<QLabel>(&dialog, "lab_name"), child<QLabel>(dialog.mainWindow(), "lab_title")}) {
        const QFontMetrics fm(title->font());
        for (const QChar c : title->text())
            QVERIFY2(fm.inFont(c), qPrintable(title->text() + QStringLiteral(": ") + c));
    }

    // A wrong password: the tip in full, until the next key; nothing moves for it.
    QList<QWidget *> watched {
        child<QWidget>(&dialog, "lineEdit_user"), child<QWidget>(&dialog, "lineEdit_pwd"), login};
    for (QPushButton *key : keyboard->findChildren<QPushButton *>())
        watched << key;
    // Laid out for the screen first: a resize's new key sizes are laid out from the event loop.
    QCoreApplication::sendPostedEvents();
    QList<QRect> before;
    for (QWidget *x : qAsConst(watched))
        before << inWindow(x);
    const auto nothingMoved = [&] {
        QCoreApplication::sendPostedEvents();
        QStringList moved;
        for (int i = 0; i < watched.size(); ++i)
            if (inWindow(watched.at(i)) != before.at(i))
                moved << QStringLiteral("%1 moved from %2,%3 %4x%5 to %6,%7 %8x%9")
                             .arg(LayoutCheck::describe(watched.at(i)))
                             .arg(before.at(i).x())
                             .arg(before.at(i).y())
                             .arg(before.at(i).width())
                             .arg(before.at(i).height())
                             .arg(inWindow(watched.at(i)).x())
                             .arg(inWindow(watched.at(i)).y())
                             .arg(inWindow(watched.at(i)).width())
                             .arg(inWindow(watched.at(i)).height());
        return moved;
    };
    QTest::mouseClick(child<QLineEdit>(&dialog, "lineEdit_user"), Qt::LeftButton);
    for (const QChar c : QStringLiteral("admin"))
        QTest::mouseClick(keyboard->key(c), Qt::LeftButton);
    QSignalSpy checked(&dialog, &LoginDlg::loginChecked);
    QTest::mouseClick(child<QPushButton>(&dialog, "pbn_login"), Qt::LeftButton);
    QVERIFY(checked.wait(10000));
    auto *tip = child<QLabel>(&dialog, "lab_tip");
    QVERIFY(tip->isVisible());
    QVERIFY2(nothingMoved().isEmpty(), qPrintable(faults(nothingMoved())));
    // The tip takes no more room than the screen has (once the layouts have asked for theirs).
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dialog.geometry(), screen);
    saveShot(&dialog, QStringLiteral("login"));
    // The screen used well here too: nothing empty over a fifth of it.
    const QStringList empty = LayoutCheck::emptyRegions(&dialog);
    QVERIFY2(empty.isEmpty(), qPrintable(faults(empty)));
    QVERIFY2(LayoutCheck::all(&dialog, QSize(40, 44)).isEmpty(),
        qPrintable(faults(LayoutCheck::all(&dialog, QSize(40, 44)))));

    // "×" asks no question a passer-by could answer: the tip asks for the administrator's password,
    // in full on the screen, and the dialog stays.
    m_responder->clear();
    QTest::mouseClick(child<QPushButton>(&dialog, "pbn_close"), Qt::LeftButton);
    QVERIFY(m_responder->shown().isEmpty());
    QVERIFY(dialog.isVisible());
    QVERIFY2(tip->isVisible() && tip->text().contains(QStringLiteral("管理员密码")), qPrintable(tip->text()));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dialog.geometry(), screen);
    QVERIFY2(
        LayoutCheck::clippedTexts(&dialog).isEmpty(), qPrintable(faults(LayoutCheck::clippedTexts(&dialog))));
    QVERIFY2(nothingMoved().isEmpty(), qPrintable(faults(nothingMoved())));
    QVERIFY2(BoxCheck::mnemonics(&dialog).isEmpty(), qPrintable(faults(BoxCheck::mnemonics(&dialog))));
}

// Starts KioskScreen on Xvfb displays of each size; also the login by touch, offscreen.
class TestKiosk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screens_data();
    void screens();
    void loginByTouch();
};

void TestKiosk::initTestCase()
{
    myHelper::SetStyle(QStringLiteral("blue"));
}

void TestKiosk::screens_data()
{
    QTest::addColumn<QString>("size");
    QTest::newRow("800x600") << "800x600";
    QTest::newRow("1024x600") << "1024x600"; // the wide small panel: the page as at 800 x 600
    QTest::newRow("1024x768") << "1024x768";
    QTest::newRow("1280x800") << "1280x800";
    QTest::newRow("1920x1080") << "1920x1080";
}

void TestKiosk::screens()
{
    QFETCH(QString, size);
    if (!XvfbDisplay::available())
        QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
    XvfbDisplay xvfb;
    QVERIFY(xvfb.start(size));

    QProcess screen;
    QProcessEnvironment env = xvfb.environment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    screen.setProcessEnvironment(env);
    screen.setProcessChannelMode(QProcess::MergedChannels);
    screen.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(screen.waitForStarted(10000));
    const bool finished = screen.waitForFinished(200000);
    const QByteArray output = screen.readAll();
    QVERIFY2(finished, output.constData());
    QVERIFY2(screen.exitStatus() == QProcess::NormalExit && screen.exitCode() == 0, output.constData());
}

// Keys only: admin and a password with a symbol and capitals, then the login, and the station opens.
void TestKiosk::loginByTouch()
{
    StationDatabase db;
    QVERIFY(db.isOpen());
    QVERIFY(db.set(SettingKeys::LoginPassword, PasswordHash::hash(kPassword, PasswordHash::minIterations)));
    PtyPair reader;
    QVERIFY(reader.isOpen());
    DataBase_ComName = reader.slavePath();
    DataBase_ComBund = QStringLiteral("57600");
    MessageBoxResponder responder;
    LoginDlg dialog(vidstation::buildStationCore(m_SqliteAssistant), nullptr, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *keyboard = dialog.findChild<TouchKeyboard *>();
    QVERIFY(keyboard);
    auto *user = child<QLineEdit>(&dialog, "lineEdit_user");
    auto *pwd = child<QLineEdit>(&dialog, "lineEdit_pwd");
    const auto type = [keyboard](const QString &text) {
        for (const QChar c : text) {
            const bool upper = c.isUpper() || QStringLiteral("!@#$%^&*()~`;:'\"<>?/").contains(c);
            if (keyboard->isShifted() != upper)
                QTest::mouseClick(keyboard->shiftKey(), Qt::LeftButton);
            QPushButton *key = keyboard->key(c);
            if (!key)
                return false;
            QTest::mouseClick(key, Qt::LeftButton);
        }
        return true;
    };
    // Enter after the name moves on to the password; Enter after the password logs in.
    QTest::mouseClick(user, Qt::LeftButton);
    QVERIFY(type(QStringLiteral("admin")));
    QSignalSpy checked(&dialog, &LoginDlg::loginChecked);
    QTest::mouseClick(keyboard->enterKey(), Qt::LeftButton);
    QCOMPARE(dialog.focusWidget(), pwd);
    QVERIFY(type(kPassword + QLatin1Char('x')));
    QTest::mouseClick(keyboard->backspaceKey(), Qt::LeftButton);
    QCOMPARE(user->text(), QStringLiteral("admin"));
    QCOMPARE(pwd->text(), kPassword);
    QVERIFY(checked.isEmpty());
    QTest::mouseClick(keyboard->enterKey(), Qt::LeftButton);
    QVERIFY(checked.wait(10000));
    QCOMPARE(checked.first().first().toBool(), true);
    QVERIFY(dialog.mainWindow()->isVisible());
    QVERIFY(!dialog.isVisible());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(image);
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        KioskScreen screen;
        return QTest::qExec(&screen, argc, argv);
    }
    TestKiosk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kiosk.moc"
