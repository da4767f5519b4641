#include "BoxCheck.h"
#include "DatabaseGate.h"
#include "KioskWindow.h"
#include "LayoutCheck.h"
#include "StateBanner.h"
#include "TouchKeyboard.h"
#include "SqliteAssistant.h"
#include "frmMessageBox.h"
#include "myhelper.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace {

// The panels the station runs on; 800 x 600 is the smallest.
void addWindowSizes()
{
    // Adds the column and one row per panel, named like "1280x800". It has to be called from a
    // _data slot, where Qt Test has a table to fill.
    QTest::addColumn<QSize>("windowSize");
    for (const QSize &s : {QSize(800, 600), QSize(1024, 768), QSize(1280, 800), QSize(1920, 1080)})
        QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()))) << s;
}

// The smaller of the two ratios decides, so that what is scaled fits both ways: 1280 x 800 gives
// min(1.6, 1.33) = 1.33 and 1920 x 1080 gives min(2.4, 1.8) = 1.8. It never drops below 1.
qreal scaleOf(const QSize &s)
{
    return qMax(1.0, qMin(s.width() / 800.0, s.height() / 600.0));
}

// Rounds width and height separately: 44 x 44 at 1.33 becomes 59 x 59.
QSize scaled(const QSize &s, qreal f)
{
    return QSize(qRound(s.width() * f), qRound(s.height() * f));
}

QString faults(const QStringList &list)
{
    return list.join(QLatin1Char('\n'));
}

// Returns the first visible message box among the top-level widgets, or null. With several open
// the choice is arbitrary, so a caller that needs a particular box must ask while it is the only
// one.
frmMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<frmMessageBox *>(w))
            if (box->isVisible())
                return box;
    return nullptr;
}

// Acts on the next box shown, from inside its own event loop (look's timer turns there too).
void whenBoxOpens(QTimer &look, const std::function<void(frmMessageBox *)> &act)
{
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, &look, [&look, act] {
        if (frmMessageBox *box = openBox()) {
            look.stop();
            act(box);
        }
    });
    look.start();
}

// Types text by touching the keyboard's keys, shifting where a character needs it.
bool typeByKeys(TouchKeyboard &kb, const QString &text)
{
    for (const QChar c : text) {
        // key() finds a character only in the current shift state, so a null result means that
        // shift has to be touched first. The key is then looked up again; if it is still null,
        // neither state has the character.
        if (!kb.key(c))
            QTest::mouseClick(kb.shiftKey(), Qt::LeftButton);
        QPushButton *key = kb.key(c);
        if (!key)
            return false;
        QTest::mouseClick(key, Qt::LeftButton);
    }
    return true;
}

const QString closeQuestion = QStringLiteral("还有 3 条绑定未发送,下次启动后自动发送\n确定要关闭了吗?");
const QString dataBoxText =
    QStringLiteral("数据库文件KV_DATA无法打开："
                   "文件已损坏\n/var/lib/vidstation/site-north-gate/KV_DATA\n程序将退出,请联系技术人员\n"
                   "检查命令: stationdb check --data-dir /var/lib/vidstation/site-north-gate");

} // namespace

class tst_TouchKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void layoutCheckFindsFaults();
    void coverageCheckFindsEmptyRoom();

    void boxOnWindow_data();
    void boxOnWindow();
    void postedBoxOnStationWindow();
    void returnInQuestionCancels();
    void boxWithoutWindow();
    void databaseBox();

    void keyboardTypesLogin();
    void keyboardCoversPasswordSymbols();
    void keyboardSizes_data();
    void keyboardSizes();

    void bannerStates_data();
    void bannerStates();
    void bannerSizes_data();
    void bannerSizes();
    void bannerAdvice();

    void kioskWindow();
    void normalWindow();
};

void tst_TouchKit::initTestCase()
{
    // Registers the compiled-in resources by hand, as Qt requires when they come from a static
    // library. It comes before the style is set, because the theme's files, such as blue.css, are
    // found under :/image.
    Q_INIT_RESOURCE(image);
    myHelper::SetStyle(QStringLiteral("blue"));
}

// Runs after every test and every data row, also after a failed one. A box left open would be
// found by the next test's openBox(), so this waits until none is visible.
void tst_TouchKit::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<frmMessageBox *>(w))
            w->close();
    QTRY_VERIFY(!openBox());
}

// The checker must see each kind of fault, or the layout tests below prove nothing.
void tst_TouchKit::layoutCheckFindsFaults()
{
    QWidget w;
    w.resize(400, 300);
    // Each widget has one planned fault or none. This one is 30 x 20, below the 44 x 44 limit.
    auto *small = new QPushButton(QStringLiteral("小"), &w);
    small->setGeometry(10, 10, 30, 20);
    auto *a = new QPushButton(QStringLiteral("甲"), &w);
    a->setGeometry(100, 100, 60, 60);
    // This button starts at 150, 150 while the one before reaches to 159, 159, so they share a
    // square of 10 x 10 pixels. No other pair of buttons overlaps.
    auto *b = new QPushButton(QStringLiteral("乙"), &w);
    b->setGeometry(150, 150, 60, 60);
    auto *outside = new QPushButton(QStringLiteral("外"), &w);
    // Reaches to x = 440 in a window 400 wide, so part of it cannot be touched.
    outside->setGeometry(380, 250, 60, 60);
    auto *cut = new QLabel(QStringLiteral("这是一段放不下的很长的文字"), &w);
    cut->setGeometry(10, 250, 60, 20);
    auto *cutButton = new QPushButton(QStringLiteral("这是一个很长的按钮文字"), &w);
    cutButton->setGeometry(230, 10, 60, 60);
    auto *cutHint = new QLineEdit(&w);
    cutHint->setPlaceholderText(QStringLiteral("请将卡放到读卡器上"));
    cutHint->setGeometry(10, 215, 80, 30);
    auto *typed = new QLineEdit(&w); // typed text scrolls: only an empty field's hint must fit
    typed->setPlaceholderText(QStringLiteral("车牌"));
    typed->setText(QStringLiteral("京A12345 京A12345 京A12345"));
    typed->setGeometry(100, 215, 40, 30);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QStringList inside = LayoutCheck::targetsInside(&w, QSize(44, 44));
    QVERIFY2(faults(inside).contains(QStringLiteral("小")), qPrintable(faults(inside)));
    QVERIFY2(faults(inside).contains(QStringLiteral("外")), qPrintable(faults(inside)));
    QVERIFY(!faults(inside).contains(QStringLiteral("甲")));
    const QStringList overlaps = LayoutCheck::overlappingTargets(&w);
    // Exactly one pair: the checker must neither report the same overlap from both sides nor
    // invent others.
    QCOMPARE(overlaps.size(), 1);
    QVERIFY(
        overlaps.first().contains(QStringLiteral("甲")) && overlaps.first().contains(QStringLiteral("乙")));
    const QStringList clipped = LayoutCheck::clippedTexts(&w);
    // The label, the button and the empty field's hint make three. The field with typed text must
    // not be a fourth, although its text is far wider than 40 pixels.
    QVERIFY2(clipped.size() == 3, qPrintable(faults(clipped)));
    QVERIFY(faults(clipped).contains(QStringLiteral("放不下")));
    QVERIFY(faults(clipped).contains(QStringLiteral("读卡器上")));
    QVERIFY(faults(clipped).contains(QStringLiteral("按钮文字")));

    QWidget box;
    box.resize(100, 50);
    box.move(w.pos());
    QVERIFY(!LayoutCheck::centredOn(&box, &w).isEmpty());
    // QRect::center() of a 100 x 50 box lies 49, 24 from its corner, so this puts the two centres
    // on the same pixel. Before that, both shared the top left corner, which must be reported.
    box.move(w.frameGeometry().center() - QPoint(49, 24));
    QVERIFY2(LayoutCheck::centredOn(&box, &w).isEmpty(), qPrintable(LayoutCheck::centredOn(&box, &w)));
}

// The coverage check counts what shows something: an empty label or an empty slot of a list is room
// left empty, a label inside a container is not.
void tst_TouchKit::coverageCheckFindsEmptyRoom()
{
    QWidget w;
    w.resize(400, 300);
    (new QLabel(QStringLiteral("标题"), &w))->setGeometry(0, 0, 400, 150);
    (new QPushButton(QStringLiteral("左"), &w))->setGeometry(0, 150, 100, 150);
    (new QPushButton(QStringLiteral("右"), &w))->setGeometry(300, 150, 100, 150);
    (new QLabel(&w))->setGeometry(120, 160, 40, 40);
    auto *slot = new QPushButton(&w);
    slot->setGeometry(180, 200, 60, 60);
    slot->setEnabled(false);
    auto *hidden = new QLabel(QStringLiteral("隐藏"), &w);
    hidden->setGeometry(100, 150, 200, 150);
    hidden->hide();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(LayoutCheck::largestEmptyRect(&w), QRect(100, 150, 200, 150));
    const QStringList found = LayoutCheck::emptyRegions(&w);
    QVERIFY2(found.size() == 1 && found.first().contains(QStringLiteral("25%")), qPrintable(faults(found)));
    QVERIFY(LayoutCheck::emptyRegions(&w, 0.3).isEmpty());

    auto *holder = new QWidget(&w);
    holder->setGeometry(150, 150, 50, 150);
    (new QLabel(QStringLiteral("中"), holder))->setGeometry(0, 0, 50, 150);
    holder->show();
    QCOMPARE(LayoutCheck::largestEmptyRect(&w), QRect(200, 150, 100, 150));
    QVERIFY2(LayoutCheck::emptyRegions(&w).isEmpty(), qPrintable(faults(LayoutCheck::emptyRegions(&w))));
    // A picture a style sheet draws is there too (the login's logo).
    auto *picture = new QLabel(&w);
    picture->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 red, stop:1 blue);"));
    picture->setGeometry(200, 150, 100, 150);
    picture->show();
    QCOMPARE(LayoutCheck::largestEmptyRect(&w), QRect(100, 150, 50, 150));
}

void tst_TouchKit::boxOnWindow_data()
{
    addWindowSizes();
}

// Every kind of box, with the station's longest texts, centred on its window, nothing cut, and the
// buttons large enough for a gloved finger.
void tst_TouchKit::boxOnWindow()
{
    QFETCH(QSize, windowSize);
    const qreal f = scaleOf(windowSize);
    QWidget station;
    station.resize(windowSize);
    station.move(0, 0);
    station.show();
    QVERIFY(QTest::qWaitForWindowExposed(&station));

    const struct
    {
        int type;
        QString text;
    } boxes[] = {
        {0, QStringLiteral("配置已保存并生效，已回到绑定页面")},
        {1, closeQuestion},
        {2, dataBoxText},
        {2, QStringLiteral("很长的错误信息").repeated(40)},
    };
    for (const auto &b : boxes) {
        auto *box = new frmMessageBox;
        QPointer<frmMessageBox> guard(box);
        box->SetHostWindow(&station);
        box->SetMessage(b.text, b.type);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QString where = QStringLiteral("%1: ").arg(b.text.left(12));
        QString centred = LayoutCheck::centredOn(box, &station);
        QVERIFY2(centred.isEmpty(), qPrintable(where + centred));
        QVERIFY2(station.frameGeometry().contains(box->frameGeometry()), qPrintable(where));
        const QStringList found = LayoutCheck::all(box, scaled(QSize(44, 44), f));
        QVERIFY2(found.isEmpty(), qPrintable(where + faults(found)));
        const auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOk"));
        QVERIFY(ok->height() >= qRound(44 * f));
        // One button for a box that only informs, two for a question.
        int buttons = 0;
        for (const char *name : {"btnOk", "btnCancel"})
            buttons += box->findChild<QPushButton *>(QLatin1String(name))->isVisible() ? 1 : 0;
        QCOMPARE(buttons, b.type == 1 ? 2 : 1);
        const QStringList told = BoxCheck::fingerFaults(box, f);
        QVERIFY2(told.isEmpty(), qPrintable(where + faults(told)));
        box->close();
        QTRY_VERIFY(guard.isNull());
    }
}

// A box posted by a link's handler opens over the station window, whatever the screen.
void tst_TouchKit::postedBoxOnStationWindow()
{
    QWidget station;
    station.resize(1280, 800);
    station.move(0, 0);
    station.show();
    QVERIFY(QTest::qWaitForWindowExposed(&station));
    // The station window is not handed over here. The boxes must find it through StationWindow(),
    // so the test first waits until that names this window.
    station.activateWindow();
    QTRY_COMPARE(myHelper::StationWindow(), &station);

    myHelper::PostMessageBoxError(QStringLiteral("射频读卡器异常,请检查读卡器连接"));
    // The box may open after the call has returned, hence the wait. At this point it is the only
    // one, so openBox() cannot pick another.
    QTRY_VERIFY(openBox());
    frmMessageBox *box = openBox();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY2(
        LayoutCheck::centredOn(box, &station).isEmpty(), qPrintable(LayoutCheck::centredOn(box, &station)));
    // Scaled for the 1280 x 800 window: 44 x 1.33.
    QVERIFY(box->findChild<QPushButton *>(QStringLiteral("btnOk"))->height() >= 58);
    // A second box is centred on the station window, not on the first box.
    auto *second = new frmMessageBox;
    second->SetMessage(QStringLiteral("请输入车牌号"), 2);
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QVERIFY2(LayoutCheck::centredOn(second, &station).isEmpty(),
        qPrintable(LayoutCheck::centredOn(second, &station)));
    second->close();
}

// Return, as a slip of a physical keyboard, keeps what is stored: Cancel is the question's default.
void tst_TouchKit::returnInQuestionCancels()
{
    QString okText;
    QTimer look;
    whenBoxOpens(look, [&okText](frmMessageBox *box) {
        okText = box->findChild<QPushButton *>(QStringLiteral("btnOk"))->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(myHelper::ShowMessageBoxQuesion(
                 QStringLiteral("确定要退出程序吗？"), nullptr, QStringLiteral("退出")),
        0);
    QCOMPARE(okText, QStringLiteral("退出"));
}

// Before any window (the database check at start) the box opens in the middle of the primary screen.
void tst_TouchKit::boxWithoutWindow()
{
    // Holds because the windows of the earlier tests were local variables and are gone by now.
    QCOMPARE(myHelper::StationWindow(), nullptr);
    auto *box = new frmMessageBox;
    box->SetMessage(dataBoxText, 2);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(qAbs(box->frameGeometry().center().x() - screen.center().x()) <= 2);
    // Two pixels are allowed, since halving odd sizes and rounding shift the centre slightly.
    QVERIFY(qAbs(box->frameGeometry().center().y() - screen.center().y()) <= 2);
    const QStringList found = LayoutCheck::clippedTexts(box);
    QVERIFY2(found.isEmpty(), qPrintable(faults(found)));
    box->close();
}

// The start's database box: in the theme although the start has not applied it yet, with the full path,
// the end of the program and the technician's check command, nothing of it cut.
void tst_TouchKit::databaseBox()
{
    qApp->setStyleSheet(QString());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KV_DATA"));
    QString text;
    QString sheet;
    QStringList found;
    QTimer look;
    whenBoxOpens(look, [&](frmMessageBox *box) {
        text = box->findChild<QLabel *>(QStringLiteral("labInfo"))->text();
        sheet = qApp->styleSheet();
        found = LayoutCheck::all(box, QSize(44, 44));
        box->close();
    });
    bool passed = true;
    passed = DatabaseGate::open(path, {}, nullptr);
    QVERIFY(!passed);
    QVERIFY(!text.isEmpty());
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("数据库文件KV_DATA无法打开：")), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    QCOMPARE(lines.at(2), QStringLiteral("程序将退出，请联系技术人员"));
    QCOMPARE(lines.at(3),
        QStringLiteral("检查命令：stationdb check --data-dir ")
            + QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    QFile blue(QStringLiteral(":/image/blue.css"));
    QVERIFY(blue.open(QIODevice::ReadOnly));
    QCOMPARE(sheet, QString::fromLatin1(blue.readAll()));
    QVERIFY2(found.isEmpty(), qPrintable(faults(found)));
}

// The login by touch: the keys type the user name and a password with symbols, into the field that has
// the focus, and never take the focus themselves.
void tst_TouchKit::keyboardTypesLogin()
{
    QWidget login;
    auto *lay = new QVBoxLayout(&login);
    auto *user = new QLineEdit;
    auto *pwd = new QLineEdit;
    pwd->setEchoMode(QLineEdit::Password);
    pwd->setMaxLength(20);
    auto *kb = new TouchKeyboard;
    lay->addWidget(user);
    lay->addWidget(pwd);
    lay->addWidget(kb);
    QSignalSpy typed(kb, &TouchKeyboard::keyTyped);
    login.resize(800, 600);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));

    user->setFocus();
    QVERIFY(typeByKeys(*kb, QStringLiteral("admin")));
    QCOMPARE(user->text(), QStringLiteral("admin"));
    QCOMPARE(login.focusWidget(), user);
    QCOMPARE(typed.count(), 5);

    pwd->setFocus();
    const QString password = QStringLiteral("Kv#7&x?_\"Z");
    QVERIFY(typeByKeys(*kb, password + QLatin1Char('q')));
    QTest::mouseClick(kb->backspaceKey(), Qt::LeftButton);
    QCOMPARE(pwd->text(), password);
    QCOMPARE(user->text(), QStringLiteral("admin"));
    QCOMPARE(login.focusWidget(), pwd);

    // Shift shows on the keys what they type.
    kb->setShifted(false);
    QCOMPARE(kb->key(QLatin1Char('k'))->text(), QStringLiteral("k"));
    kb->setShifted(true);
    QCOMPARE(kb->key(QLatin1Char('K'))->text(), QStringLiteral("K"));
    QCOMPARE(kb->key(QLatin1Char('&'))->text(), QStringLiteral("&&"));
    QVERIFY(!kb->key(QLatin1Char('k')));
    for (QPushButton *b : kb->findChildren<QPushButton *>())
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);

    // Enter is the field's Return, and leaves its text as it is.
    QSignalSpy returned(pwd, &QLineEdit::returnPressed);
    QSignalSpy userReturned(user, &QLineEdit::returnPressed);
    QTest::mouseClick(kb->enterKey(), Qt::LeftButton);
    QCOMPARE(returned.count(), 1);
    QCOMPARE(userReturned.count(), 0);
    QCOMPARE(pwd->text(), password);
    QCOMPARE(login.focusWidget(), pwd);

    // With no line edit in focus nothing is typed anywhere.
    user->clearFocus();
    pwd->clearFocus();
    login.setFocus();
    QTest::mouseClick(kb->key(QLatin1Char('K')), Qt::LeftButton);
    QTest::mouseClick(kb->enterKey(), Qt::LeftButton);
    QCOMPARE(user->text(), QStringLiteral("admin"));
    QCOMPARE(pwd->text(), password);
    QCOMPARE(returned.count() + userReturned.count(), 1);
}

// Every printable ASCII character has a key, in one of the two shift states.
void tst_TouchKit::keyboardCoversPasswordSymbols()
{
    TouchKeyboard kb;
    QString missing;
    // 0x21 to 0x7e are the 94 visible characters; the space at 0x20 is left out. The shift state
    // is set before each lookup, since key() answers for that state alone.
    for (int c = 0x21; c <= 0x7e; ++c) {
        kb.setShifted(false);
        const bool plain = kb.key(QChar(c));
        kb.setShifted(true);
        const bool shifted = kb.key(QChar(c));
        if (!plain && !shifted)
            missing += QChar(c);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void tst_TouchKit::keyboardSizes_data()
{
    addWindowSizes();
}

void tst_TouchKit::keyboardSizes()
{
    QFETCH(QSize, windowSize);
    // The keys grow as the binding page's plate keys do: by 0.3 of the window's growth.
    const qreal f = 1 + (scaleOf(windowSize) - 1) * 0.3;
    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    lay->addWidget(new QLineEdit);
    auto *kb = new TouchKeyboard;
    lay->addWidget(kb);
    window.resize(windowSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), windowSize);

    const QStringList found = LayoutCheck::all(kb, scaled(QSize(40, 48), f));
    QVERIFY2(found.isEmpty(), qPrintable(faults(found)));
    const QRect a = kb->findChild<QPushButton *>(QStringLiteral("key_0_0"))->geometry();
    const QRect b = kb->findChild<QPushButton *>(QStringLiteral("key_0_1"))->geometry();
    const QRect below = kb->findChild<QPushButton *>(QStringLiteral("key_1_0"))->geometry();
    QVERIFY2(
        b.left() - a.right() - 1 >= qRound(6 * f), qPrintable(QString::number(b.left() - a.right() - 1)));
    QVERIFY(below.top() - a.bottom() - 1 >= qRound(6 * f));
    // The key's character is drawn large enough to read: 20 px at 800 x 600, its small letters 16 px
    // high as drawn (24 px at 1920 x 1080), never in a light weight.
    QVERIFY(QFontMetrics(kb->key(QLatin1Char('1'))->font()).height() >= qRound(20 * f));
    const QFont letters = kb->key(QLatin1Char('x'))->font();
    const int drawn = QFontMetrics(letters).tightBoundingRect(QStringLiteral("x")).height();
    QVERIFY2(
        drawn >= qRound(16 * (1 + (scaleOf(windowSize) - 1) * 0.625)), qPrintable(QString::number(drawn)));
    QVERIFY(letters.weight() >= QFont::Normal);
    // Where the window has room the keys grow, up to the window's own scale.
    QVERIFY(kb->keyHeightLimit() >= qRound(48 * scaleOf(windowSize)));
    for (QPushButton *key : kb->findChildren<QPushButton *>())
        QVERIFY2(key->height() <= kb->keyHeightLimit(), qPrintable(key->objectName()));
}

void tst_TouchKit::bannerStates_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("colour"); // good, wait, bad; empty: the item is hidden

    QTest::newRow("reader ok") << "Reader" << 0 << QStringLiteral("读卡器 正常") << "good";
    QTest::newRow("reader lost") << "Reader" << 1 << QStringLiteral("读卡器 断开") << "bad";
    QTest::newRow("server connected") << "Server" << 0 << QStringLiteral("服务器 已连接") << "good";
    QTest::newRow("server connecting") << "Server" << 1 << QStringLiteral("服务器 正在连接") << "wait";
    QTest::newRow("server down since") << "Server" << 2 << QStringLiteral("服务器 14:02 起未连接") << "bad";
    QTest::newRow("server down, no time") << "Server" << 3 << QStringLiteral("服务器 未连接") << "bad";
    QTest::newRow("pending") << "Bindings" << 0 << QStringLiteral("待发送 3") << "wait";
    QTest::newRow("refused only") << "Bindings" << 1 << QStringLiteral("被拒绝 1") << "bad";
    // Waiting rows are named first, in red once some were refused or the sender is stuck.
    QTest::newRow("pending before refused") << "Bindings" << 2 << QStringLiteral("待发送 2") << "bad";
    QTest::newRow("pending, sender stuck") << "Bindings" << 4 << QStringLiteral("待发送 3") << "bad";
    QTest::newRow("nothing to send") << "Bindings" << 3 << QString() << "";
    QTest::newRow("fault") << "Fault" << 0 << QStringLiteral("数据库写入失败: 磁盘已满") << "bad";
    QTest::newRow("no fault") << "Fault" << 1 << QString() << "";
}

void tst_TouchKit::bannerStates()
{
    QFETCH(QString, item);
    QFETCH(int, step);
    QFETCH(QString, words);
    QFETCH(QString, colour);

    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    auto *banner = new StateBanner;
    lay->addWidget(banner);
    lay->addStretch(1);
    // Start from the opposite states, so each row shows a change.
    banner->setReaderOk(step != 0);
    banner->setServerState(
        step == 0 ? StateBanner::ServerState::Disconnected : StateBanner::ServerState::Connected);
    banner->setPending(step == 3 ? 5 : 0, 0);
    banner->setFault(step == 1 ? QStringLiteral("旧的故障") : QString());
    if (item == QLatin1String("Reader")) {
        banner->setReaderOk(step == 0);
    } else if (item == QLatin1String("Server")) {
        const StateBanner::ServerState states[] = {StateBanner::ServerState::Connected,
            StateBanner::ServerState::Connecting, StateBanner::ServerState::Disconnected,
            StateBanner::ServerState::Disconnected};
        const QDateTime since(QDate::currentDate(), QTime(14, 2, 31));
        banner->setServerState(states[step], step == 2 ? since : QDateTime());
    } else if (item == QLatin1String("Bindings")) {
        const int counts[][3] = {{3, 0, 0}, {0, 1, 0}, {2, 4, 0}, {0, 0, 0}, {3, 0, 1}};
        banner->setPending(counts[step][0], counts[step][1], counts[step][2] != 0);
    } else {
        banner->setFault(words);
    }
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *box = banner->findChild<QWidget *>(QStringLiteral("wid_") + item);
    auto *icon = banner->findChild<QLabel *>(QStringLiteral("lab_%1Icon").arg(item));
    auto *text = banner->findChild<QLabel *>(QStringLiteral("lab_%1Text").arg(item));
    QVERIFY(box && icon && text);
    if (colour.isEmpty()) {
        QVERIFY(!box->isVisible());
        return;
    }
    QVERIFY(box->isVisible());
    QCOMPARE(text->text(), words);
    const QColor expected = colour == QLatin1String("good") ? StateBanner::goodColour()
        : colour == QLatin1String("wait")                   ? StateBanner::waitColour()
                                                            : StateBanner::badColour();
    // The words and the glyph are drawn in the state's colour, not merely told it.
    QVERIFY2(BoxCheck::pixelsNear(text, expected) > 20, qPrintable(words));
    QVERIFY2(BoxCheck::pixelsNear(icon, expected) > 20, qPrintable(words));
    for (const QColor &other :
        {StateBanner::goodColour(), StateBanner::waitColour(), StateBanner::badColour()})
        if (other != expected)
            QCOMPARE(BoxCheck::pixelsNear(text, other), 0);
    QVERIFY(icon->font().family().contains(QLatin1String("FontAwesome"), Qt::CaseInsensitive));
    QVERIFY(QFontMetrics(icon->font()).inFont(icon->text().at(0)));
    const QStringList found = LayoutCheck::clippedTexts(banner);
    QVERIFY2(found.isEmpty(), qPrintable(faults(found)));
}

void tst_TouchKit::bannerSizes_data()
{
    addWindowSizes();
}

// The widest states together fit the window, and the glyphs are at least 20 px high at 800 x 600.
void tst_TouchKit::bannerSizes()
{
    QFETCH(QSize, windowSize);
    const qreal f = scaleOf(windowSize);
    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    auto *banner = new StateBanner;
    lay->addWidget(banner);
    lay->addStretch(1);
    banner->setReaderOk(false);
    banner->setServerState(StateBanner::ServerState::Disconnected, QDateTime::currentDateTime().addDays(-1));
    banner->setPending(1234, 0);
    banner->setFault(QStringLiteral("数据库写入失败: 磁盘已满,请联系技术人员清理磁盘后重启设备"));
    window.resize(windowSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), windowSize);

    QVERIFY2(banner->width() <= windowSize.width(), qPrintable(QString::number(banner->width())));
    // The banner rescales to the window's size; on Windows the layout that follows may come an event
    // loop pass after the window is exposed: the laid-out result is checked.
    QStringList found;
    QTRY_VERIFY2((found = LayoutCheck::clippedTexts(banner)).isEmpty(), qPrintable(faults(found)));
    for (const char *item : {"Reader", "Server", "Bindings", "Fault"}) {
        auto *icon = banner->findChild<QLabel *>(QStringLiteral("lab_%1Icon").arg(QLatin1String(item)));
        const QRect glyph = QFontMetrics(icon->font()).boundingRect(icon->text().at(0));
        const int drawn = QFontMetrics(icon->font()).tightBoundingRect(icon->text()).height();
        QVERIFY2(drawn >= qRound(20 * f),
            qPrintable(QStringLiteral("%1: drawn %2").arg(QLatin1String(item)).arg(drawn)));
        QVERIFY2(glyph.height() >= qRound(20 * f),
            qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(item)).arg(glyph.height())));
        QVERIFY(icon->height() >= glyph.height());
        auto *text = banner->findChild<QLabel *>(QStringLiteral("lab_%1Text").arg(QLatin1String(item)));
        QVERIFY(QFontMetrics(text->font()).height() >= qRound(20 * f));
        // The words' own glyphs, as drawn, not only their line.
        const int inked =
            QFontMetrics(text->font()).tightBoundingRect(QStringLiteral("服务器读卡器")).height();
        QVERIFY2(inked >= qRound(20 * f),
            qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(item)).arg(inked)));
    }
    // The flatter glyphs of the other states too.
    banner->setReaderOk(true);
    banner->setServerState(StateBanner::ServerState::Connecting);
    banner->setPending(0, 3);
    for (const char *item : {"Reader", "Server", "Bindings"}) {
        auto *icon = banner->findChild<QLabel *>(QStringLiteral("lab_%1Icon").arg(QLatin1String(item)));
        const int drawn = QFontMetrics(icon->font()).tightBoundingRect(icon->text()).height();
        QVERIFY2(drawn >= qRound(20 * f),
            qPrintable(QStringLiteral("%1: drawn %2").arg(QLatin1String(item)).arg(drawn)));
    }
    // Every item inside the window.
    for (const QWidget *w : banner->findChildren<QWidget *>())
        if (w->isVisible())
            QVERIFY2(window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size())),
                qPrintable(LayoutCheck::describe(w)));
}

// A link down for longer than the delay: the fault line says what to do, under any fault of its own,
// until the link is back. Short delays here; the station's minute below.
void tst_TouchKit::bannerAdvice()
{
    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    auto *banner = new StateBanner;
    lay->addWidget(banner);
    lay->addStretch(1);
    QCOMPARE(banner->adviceDelay(), 60000);
    banner->setReaderOk(true);
    banner->setServerState(StateBanner::ServerState::Disconnected);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *fault = banner->findChild<QLabel *>(QStringLiteral("lab_FaultText"));
    auto *faultBox = banner->findChild<QWidget *>(QStringLiteral("wid_Fault"));
    // The station's minute has not passed.
    QTest::qWait(200);
    QVERIFY(!faultBox->isVisible());

    const QString network = QStringLiteral("请检查网络或联系技术人员");
    const QString reader = QStringLiteral("请检查读卡器连接");
    banner->setAdviceDelay(100);
    banner->setServerState(StateBanner::ServerState::Disconnected, QDateTime::currentDateTime());
    QTRY_COMPARE(fault->text(), network);
    QVERIFY(faultBox->isVisible());
    // Repeated reports of the same state keep it; a fault of its own comes first.
    banner->setServerState(StateBanner::ServerState::Disconnected, QDateTime::currentDateTime());
    banner->setFault(QStringLiteral("服务器回复签名错误"));
    QCOMPARE(fault->text(), QStringLiteral("服务器回复签名错误\n") + network);
    banner->setReaderOk(false);
    QCOMPARE(fault->text(), QStringLiteral("服务器回复签名错误\n") + network);
    QTRY_COMPARE(
        fault->text(), QStringLiteral("服务器回复签名错误\n") + network + QLatin1Char('\n') + reader);
    banner->setServerState(StateBanner::ServerState::Connected);
    banner->setFault(QString());
    QCOMPARE(fault->text(), reader);
    banner->setReaderOk(true);
    QVERIFY(!faultBox->isVisible());
    // A link back within the delay never shows the advice.
    banner->setAdviceDelay(300);
    banner->setServerState(StateBanner::ServerState::Disconnected);
    banner->setServerState(StateBanner::ServerState::Connecting);
    QTest::qWait(500);
    QVERIFY(!faultBox->isVisible());
    const QStringList found = LayoutCheck::clippedTexts(banner);
    QVERIFY2(found.isEmpty(), qPrintable(faults(found)));
}

void tst_TouchKit::kioskWindow()
{
    QWidget window;
    // A fixed size would normally keep the window from filling the screen, so show() has to lift
    // it.
    window.setFixedSize(800, 600);
    KioskWindow::show(&window, true);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(window.windowState().testFlag(Qt::WindowFullScreen));
    // The window system may apply full screen after the window is first exposed, so the size is
    // waited for.
    QTRY_COMPARE(window.geometry(), QGuiApplication::primaryScreen()->geometry());
    QCOMPARE(window.windowHandle()->screen(), QGuiApplication::primaryScreen());
}

void tst_TouchKit::normalWindow()
{
    QWidget window;
    // Smaller than the allowed minimum and fixed, so that apply() has to replace both limits.
    // Going through kiosk mode first makes this a real change back.
    window.setFixedSize(640, 480);
    KioskWindow::show(&window, true);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Back to a normal window: framed, resizable, never below 800 x 600.
    KioskWindow::apply(&window, false);
    // Qt hides a window when its flags are changed, so being visible here means that apply()
    // showed it again.
    QVERIFY(window.isVisible());
    QVERIFY(!window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!window.windowState().testFlag(Qt::WindowFullScreen));
    QCOMPARE(window.minimumSize(), QSize(800, 600));
    QVERIFY(window.width() >= 800 && window.height() >= 600);
    // Growing proves that the fixed maximum is gone, and the request for 300 x 200 below proves
    // that the new minimum holds.
    window.resize(1000, 700);
    QTRY_COMPARE(window.size(), QSize(1000, 700));
    window.resize(300, 200);
    QTRY_VERIFY(window.width() >= 800 && window.height() >= 600);
}

QTEST_MAIN(tst_TouchKit)
#include "tst_touchkit.moc"
