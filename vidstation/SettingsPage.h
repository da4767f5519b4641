#ifndef SETTINGSPAGE_H
#define SETTINGSPAGE_H

#include "FieldNotice.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace station {
class StationCore;
}

namespace vidstation {

namespace Ui {
class MainWindow;
}

// The settings page (the form's "page_2"): the server's address and port, the reader's port and
// speed, the station code shown read-only and the running time. Saving goes through the database
// worker; once stored, settingsSaved() hands the values on to be put into effect.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(QWidget *parent = nullptr);

    // Takes over the page's widgets of the form, once the form is set up.
    void setUp(Ui::MainWindow *ui, station::StationCore *core);
    void setNoticeTimings(const NoticeTimings &timings) { m_noticeTimings = timings; }

    void showRunningTime(const QString &text);
    // The operator touched "确定": the settings go to the database worker; onSaved() follows.
    void saveClicked();

signals:
    // Stored; the caller puts them into effect before the page says so.
    void settingsSaved(const QString &ip, const QString &port, const QString &comName, const QString &baud);

private:
    void fill();
    // The station code, shown read-only among the server settings: it is set with stationdb.
    void addStationCodeField();
    void onSaved(long status, const QString &cause);

    Ui::MainWindow *m_ui = nullptr;
    station::StationCore *m_core = nullptr;
    QLabel *m_runningTime = nullptr;
    NoticeTimings m_noticeTimings;
    // A save the database worker has not answered yet.
    bool m_saveAsked = false;
    // The values of that save (address, port, reader port, baud rate), put into effect once it is stored.
    QStringList m_saving;
};

} // namespace vidstation

#endif // SETTINGSPAGE_H
