/*
 * Tests the station's message box, style helper, icon font and compiled-in images against the
 * resources and sources they come from. Most tests are a pair of slots: one fills a table of rows,
 * and the other runs once per row. Free functions in unnamed namespaces do the shared work:
 * reading resources, painting a sample of widgets, and turning pixels into colour names. Modal
 * boxes are answered by a MessageBoxResponder, which has to exist before the call that opens the
 * box. The application style sheet is shared state, so a test that needs a theme sets it itself
 * and cleanup() clears it afterwards. STATION_SOURCE_DIR says where the sources are read from, and
 * KIT_SCREENSHOT_DIR turns on writing the picture.
 */
#include "IconHelper.h"
#include "MessageBoxResponder.h"
#include "frmMessageBox.h"
#include "myhelper.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>

namespace {

// A theme as the tests expect it. The order of the colours is part of the contract: themes() turns
// the position of a colour into its role number, so entries at the same index must play the same
// part in the four themes.
struct Theme
{
    // Serves both as the argument of myHelper::SetStyle() and as the base name of the file: "navy"
    // stands for :/image/navy.css.
    QString name;
    QStringList colours; // primary, primary end, accent, accent end, selected menu item text
};

// "blue" has to stay the first entry. themes() takes first() as the reference for the other sheets
// and treats an index above 0 as "not blue".
const QVector<Theme> &themeTable()
{
    static const QVector<Theme> table = {
        {QStringLiteral("blue"), {"#1B89CA", "#1077B5", "#5CACEE", "#4F94CD", "#FFFFFF"}},
        {QStringLiteral("black"), {"#4D4D4D", "#292929", "#636363", "#575757", "#F0F0F0"}},
        {QStringLiteral("gray"), {"#454648", "#7A7A7A", "#B8B8B8", "#D6D6D6", "#F0F0F0"}},
        {QStringLiteral("navy"), {"#0F7DBE", "#1582C3", "#50A3F0", "#489CEA", "#F0F0F0"}},
    };
    return table;
}

// Returns an empty array when the resource cannot be opened, so callers notice a missing file
// through their size or content checks. The file is opened without QFile::Text to keep CR LF pairs
// as they are stored, which themes() depends on.
QByteArray readResource(const QString &path)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Collects the style sheet parser's complaints while it lives.
class ParseWarnings
{
public:
    // Starts with an empty list, because the list is static and would still hold the messages of
    // an earlier instance. Two instances alive at once would share it, so keep one at a time and
    // give it a narrow scope.
    ParseWarnings()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&ParseWarnings::handler);
    }
    // Puts the earlier handler back on leaving the scope. This also covers a failing QCOMPARE or
    // QVERIFY, since those return from the test function early.
    ~ParseWarnings() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages; }

private:
    // Keeps messages that contain "parse" in any case, which is how Qt words its complaints about
    // a style sheet it could not parse. Nothing is passed on to the previous handler, so other Qt
    // messages stay silent while an instance lives.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        if (msg.contains(QLatin1String("parse"), Qt::CaseInsensitive))
            s_messages << msg;
    }
    // Static because qInstallMessageHandler() takes a plain function pointer, and the handler
    // therefore has no object to store into.
    static QStringList s_messages;
    QtMessageHandler m_previous;
};
QStringList ParseWarnings::s_messages;

// One widget of every kind the themes address, polished and painted once.
void polishSample(const QString &ownSheet = QString())
{
    QWidget w;
    w.setObjectName(QStringLiteral("frmMain"));
    // An empty ownSheet leaves just the application's sheet in force, which is how themes() uses
    // this function. loginSheet() passes its text here because that sheet is tested on a widget,
    // not on the application.
    w.setStyleSheet(ownSheet);
    auto *lay = new QVBoxLayout(&w);
    lay->addWidget(new QPushButton(QStringLiteral("ok")));
    auto *flat = new QPushButton;
    // Qt::NoFocus has the value 0, so this button is the one a selector on focusPolicy 0 applies
    // to; the button before it keeps the default policy.
    flat->setFocusPolicy(Qt::NoFocus);
    lay->addWidget(flat);
    auto *pwd = new QLineEdit;
    pwd->setEchoMode(QLineEdit::Password);
    lay->addWidget(pwd);
    lay->addWidget(new QCheckBox(QStringLiteral("c")));
    lay->addWidget(new QRadioButton(QStringLiteral("r")));
    auto *combo = new QComboBox;
    combo->addItem(QStringLiteral("x"));
    lay->addWidget(combo);
    lay->addWidget(new QProgressBar);
    lay->addWidget(new QSlider(Qt::Horizontal));
    lay->addWidget(new QSlider(Qt::Vertical));
    lay->addWidget(new QScrollBar(Qt::Horizontal));
    lay->addWidget(new QScrollBar(Qt::Vertical));
    auto *table = new QTableView;
    // The table is the model's parent and deletes it. Three rows and columns give the headers and
    // cells something to paint.
    auto *model = new QStandardItemModel(3, 3, table);
    table->setModel(model);
    lay->addWidget(table);
    auto *tabs = new QTabBar;
    tabs->addTab(QStringLiteral("t"));
    lay->addWidget(tabs);
    lay->addWidget(new QGroupBox);
    lay->addWidget(new QStatusBar);
    auto *menu = new QMenu(&w);
    menu->addAction(QStringLiteral("a"));
    menu->addSeparator();
    // grab() polishes and lays out the widgets without showing them, so rules are resolved and
    // drawn with no window on the screen. The menu is a popup window of its own although w owns
    // it, so it is missing from w's picture and needs its own grab().
    w.grab();
    menu->grab();
}

QStringList urlsIn(const QString &text)
{
    QStringList out;
    // Captures the text between the brackets without surrounding blanks: "url( :/image/info.png )"
    // gives ":/image/info.png". Quotes are not stripped, so a quoted path would keep them and fail
    // the prefix check in resourceReferences().
    static const QRegularExpression url(QStringLiteral("url\\(\\s*([^)\\s]+)\\s*\\)"));
    auto it = url.globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

QString sourceFile(const QString &relative)
{
    // With STATION_SOURCE_DIR unset the directory is empty, and the path is then looked up from
    // the working directory.
    return QDir(QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"))).filePath(relative);
}

int countBoxes()
{
    // topLevelWidgets() lists hidden windows too, so the count falls to 0 only when the boxes are
    // destroyed. That is what lets messageFunctions() tell a deleted box from a hidden one.
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<frmMessageBox *>(w))
            ++n;
    return n;
}

// Mean colour of the clearly opaque pixels of an image.
QColor meanOpaque(const QImage &img)
{
    // Pixels with an alpha below 200 are left out, so soft edges and transparent corners do not
    // shift the mean. If no pixel is left, the result is an invalid QColor, which also avoids
    // dividing by zero; colourName() calls it "transparent" and pictures() reports an empty
    // picture.
    qint64 r = 0, g = 0, b = 0, n = 0;
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb px = argb.pixel(x, y);
            if (qAlpha(px) < 200)
                continue;
            r += qRed(px);
            g += qGreen(px);
            b += qBlue(px);
            ++n;
        }
    if (n == 0)
        return QColor();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Subjects of the pictures: the dominant colour by name.
QString colourName(const QColor &c)
{
    // The order of the tests decides the name. Grey goes first and compares neighbouring channels
    // only: (100, 120, 140) is grey because both steps are 20, below 25. Amber has to come before
    // red: (230, 160, 40) meets the red rule too, since 230 > 160 + 60 and 230 > 40 + 60, but 160
    // > 40 + 40 makes it amber. (200, 60, 50) fails the amber rule, as 60 is not above 90, and
    // ends as red.
    if (!c.isValid())
        return QStringLiteral("transparent");
    const int r = c.red(), g = c.green(), b = c.blue();
    if (qAbs(r - g) < 25 && qAbs(g - b) < 25)
        return QStringLiteral("grey");
    if (g > r && g > b)
        return QStringLiteral("green");
    if (r > b + 60 && g > b + 40 && r >= g)
        return QStringLiteral("amber");
    if (r > g + 60 && r > b + 60)
        return QStringLiteral("red");
    if (b > r && b > g)
        return QStringLiteral("blue");
    return QStringLiteral("other");
}

} // namespace

// dragging_data() uses this type as a column, and test data columns need types known to Qt's meta
// type system. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(Qt::MouseButton)

class tst_Kit : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the tests, and a failure here keeps the test functions from
    // running.
    void initTestCase();
    // Called after each test function and, in a test with data, after each row, so one row cannot
    // leave its theme to the next.
    void cleanup();

    // Qt Test pairs a slot with its "_data" slot by name. Renaming one of the two without the
    // other would leave the test without its rows.
    void messageFunctions_data();
    void messageFunctions();
    void responderQueue();
    void formObjects_data();
    void formObjects();
    void formSettings();
    void setMessage_data();
    void setMessage();
    void dragging_data();
    void dragging();
    void unknownStyle_data();
    void unknownStyle();
    void themes_data();
    void themes();
    void loginSheet();
    void resourceReferences_data();
    void resourceReferences();
    void pictures_data();
    void pictures();
    void collectionContents();
    void iconFont();
    void setIconSizes();
    void formInCenter_data();
    void formInCenter();
    void pressedState_data();
    void pressedState();
    void loginPressedState_data();
    void loginPressedState();
    void kioskWithoutHover();
    void withoutHover_data();
    void withoutHover();
    void screenshot();
};

void tst_Kit::initTestCase()
{
    // Registers the collection explicitly, which is needed when it is linked in from a static
    // library and nothing else refers to it. The macro may not be used inside a namespace, so it
    // belongs here and not among the helpers above. The check after it makes a missing collection
    // fail at once, not as many unrelated errors later.
    Q_INIT_RESOURCE(image);
    QVERIFY(QFile::exists(QStringLiteral(":/image/blue.css")));
}

void tst_Kit::cleanup()
{
    // Deleting a closed box can take a turn of the event loop, so this keeps processing events
    // until the count is 0 or the time limit of QTRY_COMPARE is reached.
    QTRY_COMPARE(countBoxes(), 0);
    qApp->setStyleSheet(QString());
}

// The kinds are 0 for information, 1 for a question and 2 for an error. Of the five ways to answer
// a question only Ok yields 1; Cancel, the cross, Escape and closing the window yield 0. A result
// of -1 marks rows whose function has no result to compare.
void tst_Kit::messageFunctions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QuestionAnswer>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("title");

    QTest::newRow("question ok") << 1 << QuestionAnswer::Ok << 1 << QStringLiteral("询问");
    QTest::newRow("question cancel") << 1 << QuestionAnswer::Cancel << 0 << QStringLiteral("询问");
    QTest::newRow("question cross") << 1 << QuestionAnswer::CloseButton << 0 << QStringLiteral("询问");
    QTest::newRow("question escape") << 1 << QuestionAnswer::Escape << 0 << QStringLiteral("询问");
    QTest::newRow("question closed") << 1 << QuestionAnswer::Close << 0 << QStringLiteral("询问");
    QTest::newRow("info ok") << 0 << QuestionAnswer::Ok << -1 << QStringLiteral("提示");
    QTest::newRow("info escape") << 0 << QuestionAnswer::Escape << -1 << QStringLiteral("提示");
    QTest::newRow("error ok") << 2 << QuestionAnswer::Ok << -1 << QStringLiteral("错误");
    QTest::newRow("error cross") << 2 << QuestionAnswer::CloseButton << -1 << QStringLiteral("错误");
}

void tst_Kit::messageFunctions()
{
    QFETCH(int, kind);
    QFETCH(QuestionAnswer, answer);
    QFETCH(int, result);
    QFETCH(QString, title);

    const QString text = QStringLiteral("车牌号不能为空");
    MessageBoxResponder r;
    // The answer is queued before the box opens, because the functions below do not return until
    // the box has been closed.
    r.answer(answer);
    if (kind == 0)
        myHelper::ShowMessageBoxInfo(text);
    else if (kind == 2)
        myHelper::ShowMessageBoxError(text);
    else
        QCOMPARE(myHelper::ShowMessageBoxQuesion(text), result);

    // Zero pending answers shows that the planned answer was really used, and a single record
    // shows that just one box appeared. Without both checks, a box that never opened could go
    // unnoticed for kinds 0 and 2, which return nothing.
    QCOMPARE(r.pendingAnswers(), 0);
    QCOMPARE(r.shown().size(), 1);
    QCOMPARE(r.shown().first().kind, kind);
    QCOMPARE(r.shown().first().title, title);
    QCOMPARE(r.shown().first().text, text);
    // The modal loop has ended, so the box must be gone already, not merely hidden.
    QCOMPARE(countBoxes(), 0);
}

void tst_Kit::responderQueue()
{
    MessageBoxResponder r;
    // Answers are used up in the order they were queued: the first question gets Cancel and
    // returns 0, the second gets Ok and returns 1. The differing results prove the order.
    r.answer(QuestionAnswer::Cancel).answer(QuestionAnswer::Ok);
    QCOMPARE(myHelper::ShowMessageBoxQuesion(QStringLiteral("一")), 0);
    QCOMPARE(myHelper::ShowMessageBoxQuesion(QStringLiteral("二")), 1);
    // Once the plan is spent the default answer applies.
    r.setDefaultAnswer(QuestionAnswer::Escape);
    QCOMPARE(myHelper::ShowMessageBoxQuesion(QStringLiteral("三")), 0);
    QCOMPARE(r.shown().size(), 3);
    QCOMPARE(r.shown().at(1).text, QStringLiteral("二"));

    // A box left open is recorded once and answered when answering resumes.
    r.setAnswering(false);
    // Created with new because the box deletes itself on closing; formSettings() checks that
    // attribute. It is shown without a modal loop, so the test can go on while the box is open.
    auto *box = new frmMessageBox;
    box->SetMessage(QStringLiteral("四"), 0);
    box->show();
    QTRY_VERIFY(r.openBox() == box);
    QCOMPARE(r.shown().size(), 4);
    // Becomes null when the box is destroyed, which is the sign that it was answered. The plain
    // pointer may not be used after answering has been resumed.
    QPointer<frmMessageBox> guard(box);
    r.setAnswering(true);
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(r.shown().size(), 4);
}

void tst_Kit::formObjects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");

    // Pairs of object name and class. The list holds layouts as well as widgets, so formObjects()
    // searches for QObject and not for QWidget.
    const char *const objects[][2] = {
        {"widget_title", "QWidget"},
        {"lab_Ico", "QLabel"},
        {"lab_Title", "QLabel"},
        {"widget_menu", "QWidget"},
        {"btnMenu_Close", "QPushButton"},
        {"widget_main", "QWidget"},
        {"groupBox", "QGroupBox"},
        {"labIcoMain", "QLabel"},
        {"labInfo", "QLabel"},
        {"layoutWidget", "QWidget"},
        {"btnOk", "QPushButton"},
        {"btnCancel", "QPushButton"},
        {"verticalLayout", "QVBoxLayout"},
        {"horizontalLayout_2", "QHBoxLayout"},
        {"horizontalLayout", "QHBoxLayout"},
        {"verticalLayout_2", "QVBoxLayout"},
        {"horizontalLayout_3", "QHBoxLayout"},
    };
    for (const auto &o : objects)
        QTest::newRow(o[0]) << QString::fromLatin1(o[0]) << QString::fromLatin1(o[1]);
}

// The themes address the box's widgets by these names.
void tst_Kit::formObjects()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    frmMessageBox box;
    // The box lives on the stack here, so it must not delete itself when closed. Tests that create
    // a local box and keep using it switch the attribute off in the same way.
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(box.objectName(), QStringLiteral("frmMessageBox"));
    const QObject *o = box.findChild<QObject *>(name);
    QVERIFY2(o, qPrintable(name));
    // className() names the most derived class, so this is an exact match: replacing a button by a
    // subclass that has its own Q_OBJECT would fail here and needs a change in the table.
    QCOMPARE(QString::fromLatin1(o->metaObject()->className()), className);
}

void tst_Kit::formSettings()
{
    frmMessageBox box;
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    // Two lookups are needed because a layout is a QObject but not a QWidget. Both give null for
    // an unknown name; formObjects() is the test that reports such a name.
    auto widget = [&box](const char *name) { return box.findChild<QWidget *>(QLatin1String(name)); };
    auto layout = [&box](const char *name) { return box.findChild<QLayout *>(QLatin1String(name)); };

    QCOMPARE(box.windowTitle(), QStringLiteral("提示"));
    // The form's size is the smallest the box takes; it grows with its text and buttons.
    QVERIFY2(box.width() >= 303 && box.height() >= 143,
        qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));
    // Asks a fresh box, because the attribute was switched off on the one above.
    QVERIFY(frmMessageBox().testAttribute(Qt::WA_DeleteOnClose));

    QCOMPARE(layout("verticalLayout")->spacing(), 0);
    QCOMPARE(layout("verticalLayout")->contentsMargins(), QMargins());
    QCOMPARE(layout("horizontalLayout_2")->spacing(), 0);
    QCOMPARE(layout("horizontalLayout")->contentsMargins(), QMargins());
    QCOMPARE(layout("verticalLayout_2")->spacing(), 5);
    QCOMPARE(layout("verticalLayout_2")->contentsMargins(), QMargins(5, 5, 5, 5));
    QCOMPARE(layout("horizontalLayout_3")->contentsMargins(), QMargins());

    // The title bar is high enough for its cross to be touched: 44 px in an 800 x 600 window.
    QCOMPARE(widget("widget_title")->minimumSize(), QSize(100, 44));
    QCOMPARE(widget("widget_title")->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(widget("lab_Ico")->minimumWidth(), 31);
    QCOMPARE(widget("lab_Title")->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    auto *close = box.findChild<QPushButton *>(QStringLiteral("btnMenu_Close"));
    QCOMPARE(close->minimumWidth(), 44);
    QCOMPARE(close->focusPolicy(), Qt::NoFocus);
    QVERIFY(close->isFlat());
    QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(close->cursor().shape(), Qt::ArrowCursor);

    // Placed by the group box's layout: the picture left of the text, the buttons below both.
    box.show();
    // Geometries are read only after the window is exposed, since the layouts place their children
    // when the box is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect pic = widget("labIcoMain")->geometry();
    const QRect info = widget("labInfo")->geometry();
    const QRect buttonRow = widget("layoutWidget")->geometry();
    QCOMPARE(pic.size(), QSize(45, 45));
    QVERIFY(info.width() >= 211 && info.height() >= 41);
    // QRect::right() and bottom() name the last pixel inside the rectangle, so "<" still allows
    // direct neighbours: a picture at x 10 that is 45 wide has right() 54, and the text may start
    // at 55.
    QVERIFY(pic.right() < info.left());
    QVERIFY(buttonRow.top() > pic.bottom() && buttonRow.top() > info.bottom());
    QVERIFY(box.findChild<QLabel *>(QStringLiteral("labInfo"))->wordWrap());
    QVERIFY(box.findChild<QPushButton *>(QStringLiteral("btnOk"))->height() >= 44);

    const QPair<const char *, QString> buttons[] = {
        {"btnOk", QStringLiteral("确定")}, {"btnCancel", QStringLiteral("取消")}};
    for (const auto &b : buttons) {
        auto *btn = box.findChild<QPushButton *>(QLatin1String(b.first));
        QCOMPARE(btn->text(), b.second);
        QCOMPARE(btn->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(btn->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(btn->iconSize(), QSize(20, 20));
    }
}

void tst_Kit::setMessage_data()
{
    // Kinds outside 0 to 2 are accepted and look like information, which the rows for 3 and -1 pin
    // down. The long text repeats 7 characters 40 times, 280 in all, to force wrapping.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("title");

    QTest::newRow("information") << 0 << QStringLiteral("保存成功") << "info.png" << QStringLiteral("提示");
    QTest::newRow("question") << 1 << QStringLiteral("确定要退出吗?") << "question.png"
                              << QStringLiteral("询问");
    QTest::newRow("error") << 2 << QStringLiteral("数据库打开失败") << "error.png" << QStringLiteral("错误");
    QTest::newRow("kind 3") << 3 << QStringLiteral("三") << "info.png" << QStringLiteral("提示");
    QTest::newRow("kind -1") << -1 << QStringLiteral("负一") << "info.png" << QStringLiteral("提示");
    QTest::newRow("long text") << 2 << QString(QStringLiteral("很长的错误信息").repeated(40)) << "error.png"
                               << QStringLiteral("错误");
}

void tst_Kit::setMessage()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, picture);
    QFETCH(QString, title);

    // Set before the box is built, since cleanup() leaves the application without a sheet and the
    // sizes below are to be measured with a theme in force.
    myHelper::SetStyle(QStringLiteral("blue"));
    frmMessageBox box;
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    box.SetMessage(text, type);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    auto *labIcoMain = box.findChild<QLabel *>(QStringLiteral("labIcoMain"));
    auto *labInfo = box.findChild<QLabel *>(QStringLiteral("labInfo"));
    auto *labTitle = box.findChild<QLabel *>(QStringLiteral("lab_Title"));
    QVERIFY(labIcoMain && labInfo && labTitle);
    // Compares the whole string, so spaces and the semicolon count too. A change to how
    // SetMessage() writes this sheet has to be repeated here.
    QCOMPARE(labIcoMain->styleSheet(), QStringLiteral("border-image: url(:/image/%1);").arg(picture));
    QCOMPARE(labTitle->text(), title);
    QCOMPARE(labInfo->text(), text);
    // isVisible() is true only while the window itself is shown, so the two button checks have to
    // come after show().
    QVERIFY(box.findChild<QPushButton *>(QStringLiteral("btnOk"))->isVisible());
    // Only the question has something to cancel.
    QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btnCancel"))->isVisible(), type == 1);
    // Long texts are wrapped and the box grows: the whole text fits its area.
    QVERIFY(labInfo->width() >= 211 && labInfo->height() >= 41);
    // Measures the wrapped text at the label's real width, with a height limit of 1 << 20
    // (1048576) pixels that no text here reaches. The height that comes back is therefore what the
    // text needs, not what it was given.
    const QRect need = QFontMetrics(labInfo->font())
                           .boundingRect(QRect(0, 0, labInfo->width(), 1 << 20), Qt::TextWordWrap, text);
    QVERIFY2(need.width() <= labInfo->width() && need.height() <= labInfo->height(),
        qPrintable(QStringLiteral("%1x%2 in %3x%4")
                       .arg(need.width())
                       .arg(need.height())
                       .arg(labInfo->width())
                       .arg(labInfo->height())));
    QVERIFY(box.width() >= 303 && box.height() >= 143);
}

// "pressed" is the button of the press event and "held" is what the later move event reports. The
// third row stands for a release the box never saw: the move says no button is down, so the box
// must stay. The last row is the reverse: the release was seen, so the box stays even though the
// move claims the left button.
void tst_Kit::dragging_data()
{
    QTest::addColumn<Qt::MouseButton>("pressed");
    QTest::addColumn<bool>("released");
    QTest::addColumn<Qt::MouseButtons>("held");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left drag") << Qt::LeftButton << false << Qt::MouseButtons(Qt::LeftButton) << true;
    QTest::newRow("right button") << Qt::RightButton << false << Qt::MouseButtons(Qt::RightButton) << false;
    QTest::newRow("no button held, no release seen")
        << Qt::LeftButton << false << Qt::MouseButtons() << false;
    QTest::newRow("after release") << Qt::LeftButton << true << Qt::MouseButtons(Qt::LeftButton) << false;
}

void tst_Kit::dragging()
{
    QFETCH(Qt::MouseButton, pressed);
    QFETCH(bool, released);
    QFETCH(Qt::MouseButtons, held);
    QFETCH(bool, moves);

    frmMessageBox box;
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    // Without tracking the application drops button-less moves before the box sees them;
    // with it the box's own check is what keeps it still.
    box.setMouseTracking(true);
    box.move(100, 80);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The position is read back after the window is exposed and not assumed to be (100, 80),
    // because the window system may place a window elsewhere.
    const QPoint start = box.pos();

    const QPoint local(20, 10);
    // Events carry a position inside the box and one on the screen, and the two must agree. With
    // the box at (100, 80) the press is at (20, 10) inside and (120, 90) on the screen; the move
    // goes to (57, 33) and (157, 113), so a dragged box ends at (137, 103).
    const QPoint grab = start + local;
    QMouseEvent press(QEvent::MouseButtonPress, local, grab, pressed, pressed, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
    if (released) {
        QMouseEvent release(QEvent::MouseButtonRelease, local, grab, pressed, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &release);
    }
    const QPoint delta(37, 23);
    // A move is caused by no button, hence Qt::NoButton; the buttons that are down are given
    // separately in held.
    QMouseEvent move(QEvent::MouseMove, local + delta, grab + delta, Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(&box, &move);

    // move() of a window updates its position at once, so the negative rows are checked as firmly.
    QCOMPARE(box.pos(), moves ? start + delta : start);
}

void tst_Kit::unknownStyle_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown name") << QStringLiteral("purple");
    QTest::newRow("empty name") << QString();
}

void tst_Kit::unknownStyle()
{
    QFETCH(QString, name);
    // Sets a known theme first, so that the empty sheet expected below is a real change. The red
    // palette does the same for the colours: if SetStyle() left the palette alone, the comparison
    // would fail.
    myHelper::SetStyle(QStringLiteral("blue"));
    QCOMPARE(qApp->styleSheet(), QString::fromLatin1(readResource(QStringLiteral(":/image/blue.css"))));
    qApp->setPalette(QPalette(Qt::red));

    myHelper::SetStyle(name);
    QVERIFY(qApp->styleSheet().isEmpty());
    const QPalette expected(QColor(QStringLiteral("#F0F0F0")));
    const QPalette actual = qApp->palette();
    // The roles derived from the button colour (the style may still adjust the highlight).
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base, QPalette::Light, QPalette::Mid,
             QPalette::Dark, QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        QVERIFY2(actual.color(role) == expected.color(role), qPrintable(QString::number(role)));
}

void tst_Kit::themes_data()
{
    QTest::addColumn<int>("index");
    // The rows carry an index and not a name, because themes() has to know whether it is looking
    // at the first entry.
    for (int i = 0; i < themeTable().size(); ++i)
        QTest::newRow(qPrintable(themeTable().at(i).name)) << i;
}

void tst_Kit::themes()
{
    QFETCH(int, index);
    const Theme &theme = themeTable().at(index);
    const QByteArray bytes = readResource(QStringLiteral(":/image/%1.css").arg(theme.name));
    // Rules out the empty array readResource() gives for a missing file, with which the loop below
    // would pass without checking a byte.
    QVERIFY(bytes.size() > 1000);

    // Plain ASCII with Windows line ends only.
    for (int i = 0; i < bytes.size(); ++i) {
        // The cast matters where char is signed: a byte such as 0xE4 would be negative there and
        // would pass the test for being below 0x80.
        const uchar c = uchar(bytes.at(i));
        QVERIFY2(c < 0x80, qPrintable(QStringLiteral("non-ASCII byte at %1").arg(i)));
        // The two checks look in both directions, so CR and LF are accepted only as a pair. The
        // index conditions come first to stop a LF at the very start or a CR at the very end from
        // reading outside the array.
        if (c == '\n')
            QVERIFY2(i > 0 && bytes.at(i - 1) == '\r', qPrintable(QStringLiteral("bare LF at %1").arg(i)));
        if (c == '\r')
            QVERIFY2(i + 1 < bytes.size() && bytes.at(i + 1) == '\n',
                qPrintable(QStringLiteral("bare CR at %1").arg(i)));
    }

    {
        // The sheet is set and the sample painted while the collector lives, because complaints
        // can come at either step. The block ends the collector before the remaining checks.
        ParseWarnings warnings;
        myHelper::SetStyle(theme.name);
        QCOMPARE(qApp->styleSheet().toLatin1(), bytes);
        polishSample();
        QCOMPARE(warnings.messages(), QStringList());
    }

    // Same rule set as "blue": with each theme's five colours replaced by their roles, the texts match.
    for (const QString &colour : theme.colours)
        QVERIFY2(bytes.contains(colour.toLatin1()), qPrintable(colour));
    // Replaces the colours of a theme by marks with their index: "#1B89CA" in blue and "#4D4D4D"
    // in black both become "@role0@". A mark contains no "#", so a later round cannot match inside
    // an earlier mark. The search is case-sensitive, so the hex digits must be written as in the
    // table.
    auto roles = [](QString text, const Theme &t) {
        for (int i = 0; i < t.colours.size(); ++i)
            text.replace(t.colours.at(i), QStringLiteral("@role%1@").arg(i));
        return text;
    };
    const Theme &blue = themeTable().first();
    const QString blueRoles =
        roles(QString::fromLatin1(readResource(QStringLiteral(":/image/blue.css"))), blue);
    const QString ownRoles = roles(QString::fromLatin1(bytes), theme);
    // "#F0F0F0" is both Light and the menu text of three themes, so compare with Light folded in.
    QString a = blueRoles, b = ownRoles;
    // After roles() the blue text still has "#F0F0F0", while its "#FFFFFF" is already "@role4@";
    // in the other themes "#F0F0F0" has become "@role4@" everywhere. Folding makes both sides
    // equal. The second line is needed for the row that compares blue with itself.
    a.replace(QStringLiteral("#F0F0F0"), QStringLiteral("@role4@"));
    b.replace(QStringLiteral("#F0F0F0"), QStringLiteral("@role4@"));
    QCOMPARE(b, a);
    if (index > 0)
        QVERIFY(bytes != readResource(QStringLiteral(":/image/blue.css")));
}

void tst_Kit::loginSheet()
{
    const QByteArray bytes = readResource(QStringLiteral(":/image/Login_Dialog.qss"));
    // Unlike the themes, which are pure ASCII, this sheet starts with a UTF-8 byte-order mark, so
    // it is decoded as UTF-8 and not as Latin-1.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString sheet = QString::fromUtf8(bytes);
    QVERIFY(sheet.contains(QLatin1String("Microsoft YaHei")));
    // "#" followed by a name is the style sheet selector for an object name. Renaming one of these
    // in the sheet alone would leave its widget unstyled without a warning, so the names are fixed
    // here.
    for (const char *name : {"wid_main", "widget_sec", "lab_title", "lab_name", "lab_user", "lab_pwd",
             "lab_logo", "lineEdit_user", "lineEdit_pwd", "pbn_login", "pbn_min", "pbn_close"})
        QVERIFY2(sheet.contains(QLatin1Char('#') + QLatin1String(name)), name);

    ParseWarnings warnings;
    polishSample(sheet);
    QCOMPARE(warnings.messages(), QStringList());

    // The checker itself must notice a broken sheet.
    polishSample(QStringLiteral("QWidget{{{color:"));
    QVERIFY(!warnings.messages().isEmpty());
}

void tst_Kit::resourceReferences_data()
{
    QTest::addColumn<QString>("text");
    // The least number of url() references a text must contain. Without it, a text in which
    // nothing was found would pass, as the loop over the references would not run.
    QTest::addColumn<int>("minimum");

    for (const Theme &t : themeTable())
        QTest::newRow(qPrintable(t.name + QStringLiteral(".css")))
            << QString::fromLatin1(readResource(QStringLiteral(":/image/%1.css").arg(t.name))) << 9;
    QTest::newRow("Login_Dialog.qss")
        << QString::fromUtf8(readResource(QStringLiteral(":/image/Login_Dialog.qss"))) << 7;
    // Gives an empty string if the file cannot be opened. Such a row then finds no reference and
    // fails against its minimum.
    auto source = [](const QString &rel) {
        QFile f(sourceFile(rel));
        return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTest::newRow("frmMessageBox.ui") << source(QStringLiteral("vidstation/frmMessageBox.ui")) << 1;
    QTest::newRow("frmMessageBox.cpp") << source(QStringLiteral("vidstation/frmMessageBox.cpp")) << 3;
}

void tst_Kit::resourceReferences()
{
    QFETCH(QString, text);
    QFETCH(int, minimum);
    const QStringList urls = urlsIn(text);
    QVERIFY2(urls.size() >= minimum, qPrintable(QString::number(urls.size())));
    for (const QString &url : urls) {
        // The prefix keeps the references inside the compiled-in collection. The path must then
        // open and also decode as an image, so a damaged picture fails just like a missing one.
        QVERIFY2(url.startsWith(QLatin1String(":/image/")), qPrintable(url));
        QFile f(url);
        QVERIFY2(f.open(QFile::ReadOnly), qPrintable(url));
        QVERIFY2(!QImage(url).isNull(), qPrintable(url));
    }
}

void tst_Kit::pictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // The name colourName() must give for the picture's mean colour. An empty string skips that
    // comparison, as for the logo and the checked states; the other checks still apply.
    QTest::addColumn<QString>("colour");

    QTest::newRow("info") << "info.png" << QSize(67, 67) << "green";
    QTest::newRow("question") << "question.png" << QSize(70, 70) << "amber";
    QTest::newRow("error") << "error.png" << QSize(68, 68) << "red";
    QTest::newRow("logo") << "korvel_icon.png" << QSize(561, 555) << "";
    QTest::newRow("Min_0") << "Min_0.png" << QSize(200, 200) << "grey";
    QTest::newRow("Min_1") << "Min_1.png" << QSize(200, 200) << "grey";
    QTest::newRow("Close_0") << "Close_0.png" << QSize(200, 200) << "grey";
    QTest::newRow("Close_1") << "Close_1.png" << QSize(200, 200) << "grey";
    QTest::newRow("checkbox_unchecked") << "checkbox_unchecked.png" << QSize(52, 52) << "grey";
    QTest::newRow("checkbox_checked") << "checkbox_checked.png" << QSize(52, 52) << "";
    QTest::newRow("radio_normal") << "radio_normal.png" << QSize(37, 37) << "grey";
    QTest::newRow("radio_selected") << "radio_selected.png" << QSize(37, 37) << "";
    QTest::newRow("array_down") << "array_down.png" << QSize(10, 9) << "grey";
    QTest::newRow("add-line_vertical") << "add-line_vertical.png" << QSize(10, 9) << "grey";
    QTest::newRow("sub-line_vertical") << "sub-line_vertical.png" << QSize(10, 9) << "grey";
    QTest::newRow("add-line_horizontal") << "add-line_horizontal.png" << QSize(9, 10) << "grey";
    QTest::newRow("sub-line_horizontal") << "sub-line_horizontal.png" << QSize(9, 10) << "grey";
}

void tst_Kit::pictures()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QString, colour);

    const QImage img(QStringLiteral(":/image/") + file);
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), size);
    QVERIFY(img.hasAlphaChannel());
    const QColor mean = meanOpaque(img);
    QVERIFY2(mean.isValid(), "the picture is empty");
    if (!colour.isEmpty())
        QCOMPARE(colourName(mean), colour);
}

void tst_Kit::collectionContents()
{
    // The match is exact in both directions: adding a file to the collection or removing one means
    // changing this list. Both lists get the same sort, so the order in which the directory is
    // read has no influence.
    QStringList expected = {"blue.css", "black.css", "gray.css", "navy.css", "Login_Dialog.qss",
        "fontawesome-webfont.ttf", "info.png", "question.png", "error.png", "korvel_icon.png", "Min_0.png",
        "Min_1.png", "Close_0.png", "Close_1.png", "checkbox_unchecked.png", "checkbox_checked.png",
        "radio_normal.png", "radio_selected.png", "array_down.png", "add-line_vertical.png",
        "sub-line_vertical.png", "add-line_horizontal.png", "sub-line_horizontal.png"};
    QStringList actual = QDir(QStringLiteral(":/image")).entryList(QDir::Files);
    expected.sort();
    actual.sort();
    QCOMPARE(actual, expected);
}

void tst_Kit::iconFont()
{
    // Repeated calls must give the same object, and its parent is the application, which deletes
    // it at the end. No caller may delete it.
    QVERIFY(IconHelper::Instance());
    QCOMPARE(IconHelper::Instance(), IconHelper::Instance());
    QCOMPARE(IconHelper::Instance()->parent(), qApp);

    QLabel lab;
    IconHelper::Instance()->SetIcon(&lab, QChar(0xf015), 12);
    QVERIFY2(lab.font().family().contains(QLatin1String("FontAwesome"), Qt::CaseInsensitive),
        qPrintable(lab.font().family()));
    // family() only repeats the name that was asked for. The inFont() checks show that the two
    // symbols can really be drawn.
    const QFontMetrics fm(lab.font());
    QVERIFY(fm.inFont(QChar(0xf015)));
    QVERIFY(fm.inFont(QChar(0xf00d)));

    // The message box puts the house and the cross in its title bar.
    frmMessageBox box;
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("lab_Ico"))->text(), QString(QChar(0xf015)));
    QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btnMenu_Close"))->text(), QString(QChar(0xf00d)));
    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("lab_Ico"))->font().pointSize(), 12);
    // The cross is drawn large enough to be seen on its 44 px target.
    QVERIFY(box.findChild<QPushButton *>(QStringLiteral("btnMenu_Close"))->font().pixelSize() >= 22);
}

void tst_Kit::setIconSizes()
{
    QLabel small, large;
    QPushButton button;
    // The three icons are set first and checked afterwards, so a later call that changed the font
    // of an earlier widget would be caught. The button shows that SetIcon() serves buttons as well
    // as labels.
    IconHelper::Instance()->SetIcon(&small, QChar(0xf015), 9);
    IconHelper::Instance()->SetIcon(&large, QChar(0xf00d), 30);
    IconHelper::Instance()->SetIcon(&button, QChar(0xf00c), 14);
    QCOMPARE(small.font().pointSize(), 9);
    QCOMPARE(large.font().pointSize(), 30);
    QCOMPARE(button.font().pointSize(), 14);
    QCOMPARE(small.text(), QString(QChar(0xf015)));
    QCOMPARE(large.text(), QString(QChar(0xf00d)));
    QCOMPARE(button.text(), QString(QChar(0xf00c)));
    QCOMPARE(small.font().family(), button.font().family());
}

void tst_Kit::formInCenter_data()
{
    QTest::addColumn<QSize>("extra"); // window size minus desktop size, or absolute when the desktop is small
    QTest::addColumn<QSize>("size");

    // A default QSize is invalid, and formInCenter() takes that as the sign to use the size column
    // as it stands.
    QTest::newRow("small") << QSize() << QSize(300, 200);
    QTest::newRow("odd sizes") << QSize() << QSize(301, 143);
    QTest::newRow("larger than the desktop") << QSize(501, 333) << QSize();
}

void tst_Kit::formInCenter()
{
    QFETCH(QSize, extra);
    QFETCH(QSize, size);
    const QSize desk = QGuiApplication::primaryScreen()->virtualSize();
    const QSize frmSize = extra.isValid() ? desk + extra : size;

    QWidget w;
    w.resize(frmSize);
    myHelper::FormInCenter(&w);
    // Both halves are rounded down before subtracting, which differs from halving the difference.
    // On an 800 x 600 desktop a 301 x 143 window goes to 400 - 150 = 250 and 300 - 71 = 229, where
    // (800 - 301) / 2 would give 249. FormInCenter() must round in the same way for the odd row to
    // pass.
    const QPoint expected(desk.width() / 2 - frmSize.width() / 2, desk.height() / 2 - frmSize.height() / 2);
    QCOMPARE(w.pos(), expected);
    if (extra.isValid()) {
        // A window larger than the desktop is still centred and not pushed to the corner: 1301 x
        // 933 on 800 x 600 gives (-250, -166).
        QVERIFY(w.x() < 0);
        QVERIFY(w.y() < 0);
    }
}

namespace {
// Colour in the middle of a button, drawn up or held down (and optionally with the pointer over it).
QColor buttonColour(QPushButton *button, bool down, bool hovered = false)
{
    // setDown() changes only how the button is drawn and emits no click, so nothing is triggered.
    button->setDown(down);
    // A real pointer move, so the widget gets its enter event and its hover state.
    QTest::mouseMove(hovered ? button : button->window(), hovered ? button->rect().center() : QPoint(1, 1));
    // Lets the enter or leave event arrive before the button is drawn. Without hovering, the
    // pointer is parked at (1, 1) of the window, which also ends a hover left by an earlier call.
    QCoreApplication::processEvents();
    const QImage img = button->grab().toImage();
    button->setDown(false);
    // Takes the pixel at a quarter of the height, to stay above the caption in the centre: for an
    // 80 x 44 button that is (40, 11).
    return img.pixelColor(img.width() / 2, img.height() / 4);
}
} // namespace

void tst_Kit::pressedState_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("button"); // object name, or a property=value the sheets select on
    // Crosses the four themes with six kinds of button, which makes 24 rows named like "navy
    // btnMenu".
    for (const Theme &t : themeTable())
        for (const char *b : {"plain", "focusPolicy=0", "btnMenu_Close", "btnMenu", "plateKey", "touchKey"})
            QTest::newRow(qPrintable(t.name + QLatin1Char(' ') + QLatin1String(b)))
                << t.name << QString::fromLatin1(b);
}

// A touch gets an answer on the glass: every button of the themes looks different while held down.
void tst_Kit::pressedState()
{
    QFETCH(QString, theme);
    QFETCH(QString, button);
    myHelper::SetStyle(theme);
    QWidget w;
    w.setObjectName(QStringLiteral("frmMain"));
    auto *lay = new QVBoxLayout(&w);
    auto *b = new QPushButton(QStringLiteral("绑定"));
    // Turns the row's word into what a sheet can select on: a focus policy, a property set to true
    // or an object name; "plain" gets none. This happens before the window is shown, because a
    // property changed after polishing does not make Qt look up the rules again.
    if (button == QLatin1String("focusPolicy=0"))
        b->setFocusPolicy(Qt::NoFocus);
    else if (button == QLatin1String("plateKey") || button == QLatin1String("touchKey"))
        b->setProperty(button.toLatin1().constData(), true);
    else if (button != QLatin1String("plain"))
        b->setObjectName(button);
    b->setMinimumSize(80, 44);
    lay->addWidget(b);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QColor up = buttonColour(b, false);
    const QColor down = buttonColour(b, true);
    QVERIFY2(up != down, qPrintable(up.name()));
}

void tst_Kit::loginPressedState_data()
{
    QTest::addColumn<QString>("name");
    for (const char *n : {"pbn_login", "pbn_min", "pbn_close", "other"})
        QTest::newRow(n) << QString::fromLatin1(n);
}

void tst_Kit::loginPressedState()
{
    QFETCH(QString, name);
    QWidget w;
    // The sheet is set on the window and not on the application, so no theme takes part in this
    // comparison.
    w.setStyleSheet(QString::fromUtf8(readResource(QStringLiteral(":/image/Login_Dialog.qss"))));
    auto *lay = new QVBoxLayout(&w);
    auto *b = new QPushButton(name == QLatin1String("pbn_login") ? QStringLiteral("登录") : QString());
    b->setObjectName(name);
    b->setMinimumSize(60, 44);
    lay->addWidget(b);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(buttonColour(b, false) != buttonColour(b, true));
}

// In kiosk mode the last button touched must not keep a hover colour; the pressed state stays.
void tst_Kit::kioskWithoutHover()
{
    myHelper::SetStyle(QStringLiteral("blue"));
    QWidget w;
    w.setObjectName(QStringLiteral("frmMain"));
    auto *lay = new QVBoxLayout(&w);
    auto *b = new QPushButton(QStringLiteral("绑定"));
    b->setMinimumSize(80, 44);
    lay->addWidget(b);
    // Keeps the button well away from (1, 1), where buttonColour() parks the pointer when it
    // should not hover.
    lay->setContentsMargins(20, 20, 20, 20);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QColor up = buttonColour(b, false);
    const QColor hovered = buttonColour(b, false, true);
    QVERIFY2(up != hovered, "the check itself needs a hover colour to tell apart");

    myHelper::SetKioskMode(true);
    QVERIFY(myHelper::IsKioskMode());
    QVERIFY(!qApp->styleSheet().contains(QLatin1String(":hover")));
    QVERIFY(qApp->styleSheet().contains(QLatin1String(":pressed")));
    // With the pointer on the button the colour must equal the untouched one, while the next line
    // makes sure that holding it down still shows.
    QCOMPARE(buttonColour(b, false, true), up);
    QVERIFY(buttonColour(b, true, true) != up);
    // A theme set while in kiosk mode comes without hover as well.
    myHelper::SetStyle(QStringLiteral("navy"));
    QVERIFY(!qApp->styleSheet().contains(QLatin1String(":hover")));
    {
        ParseWarnings warnings;
        polishSample();
        QCOMPARE(warnings.messages(), QStringList());
    }
    // cleanup() does not leave kiosk mode, so the test does it here. The sheet must then be the
    // complete file of the theme set last, navy, with its hover rules back, and not the blue one
    // from the start.
    myHelper::SetKioskMode(false);
    QVERIFY(!myHelper::IsKioskMode());
    QCOMPARE(qApp->styleSheet(), QString::fromLatin1(readResource(QStringLiteral(":/image/navy.css"))));
}

void tst_Kit::withoutHover_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("expected");
    // A removed rule takes one line break with it: of the two CR LF pairs around "A:hover{x:2;}"
    // one remains. In a selector list only the hover part goes, together with its comma. In the
    // third row the rule is the last one, and the break before it disappears too.
    QTest::newRow("hover rule goes") << "A{x:1;}\r\nA:hover{x:2;}\r\nB{y:1;}"
                                     << "A{x:1;}\r\nB{y:1;}";
    QTest::newRow("list keeps the rest") << "T::tab:selected,T::tab:hover{z:1;}"
                                         << "T::tab:selected{z:1;}";
    QTest::newRow("byte-order mark kept") << QString(QChar(0xFEFF)) + QStringLiteral("*{f:1;}\nQ:hover{}")
                                          << QString(QChar(0xFEFF)) + QStringLiteral("*{f:1;}");
    QTest::newRow("nothing to do") << "A:pressed{x:1;}"
                                   << "A:pressed{x:1;}";
}

void tst_Kit::withoutHover()
{
    QFETCH(QString, sheet);
    QFETCH(QString, expected);
    QCOMPARE(myHelper::WithoutHover(sheet), expected);
}

void tst_Kit::screenshot()
{
    myHelper::SetStyle(QStringLiteral("blue"));
    // The documentation's picture shows texts the station really shows, each with its own kind.
    const struct
    {
        // The kind passed to SetMessage(), the text to show, and the colour name the kind's
        // picture must produce.
        int type;
        QString text;
        QString colour;
    } kinds[] = {
        {0, QStringLiteral("配置已保存并生效，已回到绑定页面"), QStringLiteral("green")},
        {1, QStringLiteral("确定要关闭了吗？"), QStringLiteral("amber")},
        {2, QStringLiteral("射频读卡器异常，请检查读卡器连接，正在自动重连"), QStringLiteral("red")},
    };
    // The window and its pages, which open the boxes.
    QString windowSource;
    for (const char *file :
        {"vidstation/MainWindow.cpp", "vidstation/BindingPage.cpp", "vidstation/SettingsPage.cpp"}) {
        QFile window(sourceFile(QString::fromLatin1(file)));
        QVERIFY2(window.open(QIODevice::ReadOnly), qPrintable(window.fileName()));
        windowSource += QString::fromUtf8(window.readAll());
    }
    QVector<QImage> shots;
    for (const auto &k : kinds) {
        // The text is the station's own, whichever way the window opens its box.
        const QString literal = QStringLiteral("QStringLiteral(\"%1\")").arg(k.text);
        QVERIFY2(windowSource.contains(literal), qPrintable(literal));
        frmMessageBox box;
        box.setAttribute(Qt::WA_DeleteOnClose, false);
        box.SetMessage(k.text, k.type);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QImage shot = box.grab().toImage();
        // grab() delivers device pixels while the box is measured in logical ones: at a ratio of 2
        // a box of 320 x 150 gives a shot of 640 x 300.
        QCOMPARE(shot.size() / shot.devicePixelRatio(), box.size());
        // The picture must not show a cut text.
        const auto *info = box.findChild<QLabel *>(QStringLiteral("labInfo"));
        QVERIFY2(info->heightForWidth(info->width()) <= info->height(), qPrintable(k.text));

        // The picture really resolves and is drawn where labIcoMain sits.
        const auto *pic = box.findChild<QLabel *>(QStringLiteral("labIcoMain"));
        // A widget's own position is relative to its parent, so mapTo() is needed to find the
        // label inside the picture of the whole box.
        const QRect picRect(pic->mapTo(&box, QPoint(0, 0)), pic->size());
        QCOMPARE(colourName(meanOpaque(shot.copy(picRect))), k.colour);
        // The title bar carries the theme's primary gradient.
        const auto *bar = box.findChild<QWidget *>(QStringLiteral("widget_title"));
        QCOMPARE(colourName(QColor(shot.pixel(bar->width() / 2, bar->height() / 2))), QStringLiteral("blue"));
        shots << shot;
    }

    // The checks above run in any case; the file is written only when KIT_SCREENSHOT_DIR is set.
    const QString dir = QString::fromLocal8Bit(qgetenv("KIT_SCREENSHOT_DIR"));
    if (!dir.isEmpty()) {
        // The boxes are as large as their texts need, so each takes its own width.
        int width = 10, height = 0;
        // Leaves 10 pixels before, between and after the boxes. Three shots of 320 give a width of
        // 10 + 3 * 330 = 1000, and they are drawn at x 10, 340 and 670.
        for (const QImage &shot : shots) {
            width += shot.width() + 10;
            height = qMax(height, shot.height());
        }
        QImage sheet(width, height + 20, QImage::Format_RGB32);
        sheet.fill(QColor(0xE0, 0xE0, 0xE0));
        QPainter p(&sheet);
        int x = 10;
        for (const QImage &shot : shots) {
            p.drawImage(x, 10, shot);
            x += shot.width() + 10;
        }
        // Drawing has to be finished before the image is saved.
        p.end();
        QVERIFY(sheet.save(QDir(dir).filePath(QStringLiteral("messagebox.png"))));
    }
}

// Creates the QApplication the widgets need and runs the slots. The moc file is included because a
// class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(tst_Kit)
#include "tst_kit.moc"
