#ifndef WINDOWSETTLE_H
#define WINDOWSETTLE_H

#include "CardFrame.h"
#include "MainWindow.h"
#include "PtyPair.h"
#include "globalsettings.h"
#include "StationCore.h"
#include "stationtestutil.h"
#include "workersettle.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

// The window hands its binds and settings saves to the station core's database worker and acts on
// the answer: settled once the worker is (workerSettled).
inline bool windowSettled(MainWindow *window, int timeoutMs = 20000)
{
    return workerSettled(window ? window->core()->databaseWorker() : nullptr, timeoutMs);
}

// Clicks a button of the window and waits until what the click asked of the database is answered.
inline bool clickSettled(QAbstractButton *button, int timeoutMs = 20000)
{
    button->click();
    return windowSettled(qobject_cast<MainWindow *>(button->window()), timeoutMs);
}

// Presents `card` on the reader, types `plate` and touches "绑定" as the operator does; true once the
// bind is answered and both fields are empty again.
inline bool bindOnWindow(MainWindow *window, PtyPair *reader, int card, const QString &plate)
{
    auto *cardField = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    auto *plateField = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"));
    if (!reader->write(CardFrame::encode(card))
        || !QTest::qWaitFor([&] { return cardField->text() == QString::number(card); }, 5000))
        return false;
    typeText(plateField, plate);
    if (!clickSettled(window->findChild<QPushButton *>(QStringLiteral("pbn_Bind"))))
        return false;
    return cardField->text().isEmpty() && plateField->text().isEmpty();
}

// For a test that gives the window another database: whatever the outcome, the window goes before the
// database it uses, and the station's own is back.
class StationDatabaseRestore
{
public:
    explicit StationDatabaseRestore(std::unique_ptr<MainWindow> &window)
        : m_Window(window)
        , m_Station(m_SqliteAssistant)
    { }
    ~StationDatabaseRestore()
    {
        m_Window.reset();
        m_SqliteAssistant = m_Station;
    }
    StationDatabaseRestore(const StationDatabaseRestore &) = delete;
    StationDatabaseRestore &operator=(const StationDatabaseRestore &) = delete;

private:
    std::unique_ptr<MainWindow> &m_Window;
    SqliteAssistant *m_Station;
};

#endif // WINDOWSETTLE_H
