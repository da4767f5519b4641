#ifndef SETTINGSPAGE_H
#define SETTINGSPAGE_H

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

namespace station {
class StationCore;
}

namespace vidstation {

class NumericPad;

namespace Ui {
class MainWindow;
}

// The settings page (the form's "page_2"): the server's address and port, the reader's port and
// speed, the station code shown read-only and the running time. The fields keep what was typed;
// a text that cannot be used says why in red and is never saved. Saving goes through the database
// worker; once stored, settingsSaved() hands the values on to be put into effect and the page goes
// back to the binding page.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(QWidget *parent = nullptr);

    // In kiosk mode (set before setUp) a numeric pad beside the fields types the address and port.
    void setKiosk(bool kiosk) { m_kiosk = kiosk; }
    // Takes over the page's widgets of the form, once the form is set up.
    void setUp(Ui::MainWindow *ui, station::StationCore *core);

    NumericPad *numericPad() const { return m_pad; }

    void showRunningTime(const QString &text);
    // The operator touched "确定": the settings go to the database worker; onSaved() follows.
    void saveClicked();
    // Back to the binding page; the settings button hides again.
    void leave();

signals:
    // Stored; the caller puts them into effect before the page says so.
    void settingsSaved(const QString &ip, const QString &port, const QString &comName, const QString &baud);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void fill();
    // The station code, shown read-only among the server settings: it is set with stationdb.
    void addStationCodeField();
    void addNumericPad();
    void rescale();
    void checkFields();
    // "返回" while the page shows what runs, "取消" once something differs.
    void updateLeaveText();
    // Address, port, reader port and baud rate as the page shows them.
    QStringList shownValues() const;
    void onSaved(long status, const QString &cause);

    Ui::MainWindow *m_ui = nullptr;
    station::StationCore *m_core = nullptr;
    QLabel *m_runningTime = nullptr;
    QLabel *m_ipHint = nullptr;
    QLabel *m_portHint = nullptr;
    NumericPad *m_pad = nullptr;
    bool m_kiosk = false;
    // A save the database worker has not answered yet.
    bool m_saveAsked = false;
    // The values of that save (address, port, reader port, baud rate), put into effect once it is stored.
    QStringList m_saving;
    // The four as stored (as the page was filled, or last saved), to tell whether anything changed.
    QStringList m_stored;
};

} // namespace vidstation

#endif // SETTINGSPAGE_H
