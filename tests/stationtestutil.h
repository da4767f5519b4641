#ifndef STATIONTESTUTIL_H
#define STATIONTESTUTIL_H

#include "DatabaseSchema.h"
#include "SqliteAssistant.h"
#include "dbtestutil.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QtTest>

// A prepared database file in a folder of its own, opened as the station's one database object
// (m_SqliteAssistant), its notices shown in the kit's message boxes as in the program.
class StationDatabase
{
public:
    StationDatabase()
    {
        const QString file = path();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
            db.setDatabaseName(file);
            m_ok = db.open() && DatabaseSchema::apply(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        m_SqliteAssistant = new SqliteAssistant(nullptr);
        m_SqliteAssistant->setDatabaseName(file);
        m_SqliteAssistant->setNotifier([](SqliteAssistant::Notice notice, const QString &text) {
            if (notice == SqliteAssistant::Notice::Error)
                myHelper::ShowMessageBoxError(text);
            else
                myHelper::ShowMessageBoxInfo(text);
        });
        m_ok = m_ok && m_SqliteAssistant->connectSql() == 0;
    }
    ~StationDatabase()
    {
        delete m_SqliteAssistant;
        m_SqliteAssistant = nullptr;
    }
    StationDatabase(const StationDatabase &) = delete;
    StationDatabase &operator=(const StationDatabase &) = delete;

    bool isOpen() const { return m_ok; }
    QString path() const { return m_dir.filePath(QStringLiteral("KV_DATA")); }

    bool set(const QString &key, const QString &value)
    {
        return m_SqliteAssistant->Insert_SystemConfigInfo(key, value) == 0;
    }
    QString get(const QString &key) { return m_SqliteAssistant->Select_SystemConfigInfo(key); }

    // Every row of the plate table as "plate=card".
    QStringList bindings() const
    {
        QStringList rows;
        QSqlQuery query(m_SqliteAssistant->connection());
        if (query.exec(QStringLiteral("SELECT CarPlnum, Epc FROM CarIDConfigInfo ORDER BY CarPlnum"))) {
            while (query.next())
                rows << query.value(0).toString() + QLatin1Char('=') + query.value(1).toString();
        }
        return rows;
    }

    // A binding as the bind button makes it: the plate table, the outbox and the history.
    bool bind(const QString &plate, const QString &epc)
    {
        return m_SqliteAssistant->Insert_CarIDConfigInfoAndBindingOutbox(plate, epc) == 0;
    }

    // A binding in the history only, as the station records it: made, then "sent" or "refused" (any
    // other state leaves it pending).
    bool addHistory(qint64 seq, const QString &plate, const QString &epc, const QString &createdAt,
        const QString &state, const QString &reason = QString())
    {
        HistoryStore &history = m_SqliteAssistant->history();
        if (!history.made(seq, plate, epc, createdAt))
            return false;
        if (state == QLatin1String("sent"))
            return history.sent(seq);
        if (state == QLatin1String("refused"))
            return history.refused(seq, reason);
        return true;
    }

private:
    TestFolder m_dir;
    bool m_ok = false;
};

// Types text into a widget key by key, Chinese characters included (QTest::keyClicks takes Latin-1 only).
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

#endif // STATIONTESTUTIL_H
