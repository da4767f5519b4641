// pageshot FOLDER: saves the binding page as the operator sees it after a bind, with the recent list
// holding a binding in each state, as FOLDER/station-recent.png, and the refusal box as
// FOLDER/station-refused.png. It runs the station's own window on a database of its own in a temporary
// folder, with no reader and no server; the earlier bindings get their states through the outbox's own
// operations, as the sender gives them.

#include "BindingState.h"
#include "MainWindow.h"
#include "StationSetup.h"
#include "OutboxSender.h"
#include "DatabaseSchema.h"
#include "PingProbe.h"
#include "SignKey.h"
#include "SqliteAssistant.h"
#include "frmMessageBox.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {
// Says at once that the server did not answer, without starting a program.
class SilentProbe : public PingProbe
{
protected:
    void launch(const QStringList &) override { conclude(false, QByteArray()); }
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget *widget, const QString &file)
{
    const bool ok = widget->grab().save(file);
    QTextStream(stdout) << (ok ? "saved " : "could not save ") << file << '\n';
    return ok;
}

frmMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<frmMessageBox *>(w);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(image);
    if (argc != 2) {
        QTextStream(stderr) << "usage: pageshot FOLDER\n";
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KV_DATA"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
        db.setDatabaseName(file);
        if (!db.open() || !DatabaseSchema::apply(db))
            return 1;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    m_SqliteAssistant = new SqliteAssistant;
    m_SqliteAssistant->setDatabaseName(file);
    if (m_SqliteAssistant->connectSql() != 0)
        return 1;
    myHelper::SetStyle(QStringLiteral("blue"));
    SignKey::set("123456");

    // Nothing listens on the server's port: the new binding waits.
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    m_SqliteAssistant->Insert_SystemConfigInfo(ServerIP, QStringLiteral("127.0.0.1"));
    m_SqliteAssistant->Insert_SystemConfigInfo(ServerProt, QString::number(port));
    DataBase_ServerIP = QStringLiteral("127.0.0.1");
    DataBase_ServerProt = QString::number(port);
    DataBase_ComName = dir.filePath(QStringLiteral("no-reader"));
    DataBase_ComBund = QStringLiteral("57600");

    qint64 refused = 0;
    qint64 sent = 0;
    OutboxStore &outbox = m_SqliteAssistant->outbox();
    m_SqliteAssistant->Insert_CarIDConfigInfoAndBindingOutbox(
        QStringLiteral("京B11111"), QStringLiteral("4660"), &refused);
    outbox.markRefused(refused, db::stationRefusalReason());
    m_SqliteAssistant->Insert_CarIDConfigInfoAndBindingOutbox(
        QStringLiteral("京A12345"), QStringLiteral("7996"), &sent);
    outbox.removeTaken({sent});

    SilentProbe probe;
    MainWindow window(vidstation::buildStationCore(m_SqliteAssistant), nullptr, &probe);
    window.show();
    wait(500);
    // The boxes of the start (no reader, no server) are not part of the picture.
    while (frmMessageBox *box = openBox()) {
        box->close();
        wait(100);
    }
    window.findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"))->setText(QStringLiteral("12345"));
    window.findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"))->setText(QStringLiteral("京C22222"));
    window.findChild<QPushButton *>(QStringLiteral("pbn_Bind"))->click();
    wait(300);
    bool ok = save(&window, out + QStringLiteral("/station-recent.png"));

    // The refusal box, on the window, as the sender's refusal opens it.
    if (auto *sender = window.findChild<station::OutboxSender *>())
        emit sender->SendRefusedToWindow(QStringLiteral("京B11111"), QStringLiteral("4660"));
    wait(300);
    if (frmMessageBox *box = openBox())
        ok = save(box, out + QStringLiteral("/station-refused.png")) && ok;
    else
        ok = false;
    return ok ? 0 : 1;
}
