#include "SettingsPage.h"
#include "ui_MainWindow.h"

#include "IPv4Address.h"
#include "ReaderPortList.h"
#include "SettingRules.h"
#include "StationCore.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace vidstation {

namespace {
// The port an entry stands for: its name, which a link's shown text only begins with.
QString readerPortOf(const QComboBox *list)
{
    const QString value = list->currentData().toString();
    return value.isEmpty() ? list->currentText() : value;
}
} // namespace

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
{ }

void SettingsPage::setUp(Ui::MainWindow *ui, station::StationCore *core)
{
    m_ui = ui;
    m_core = core;
    // The running time is for the technician: small, on the settings page.
    m_runningTime = new QLabel(this);
    m_runningTime->setObjectName(QStringLiteral("m_systemTime"));
    m_runningTime->setAlignment(Qt::AlignCenter);
    ui->verticalLayout_2->addWidget(m_runningTime);

    ui->lineEdit_serverIP->setValidator(
        new QRegularExpressionValidator(QRegularExpression(IPv4Address::pattern()), ui->lineEdit_serverIP));
    ui->lineEdit_serverPort->setValidator(new QRegularExpressionValidator(
        QRegularExpression(SettingRules::portPattern()), ui->lineEdit_serverPort));
    connect(ui->lineEdit_serverIP, &QLineEdit::inputRejected, this,
        [this] { FieldNotice::flashRefused(m_ui->lineEdit_serverIP, m_noticeTimings.refusedBorderMs); });
    connect(ui->lineEdit_serverPort, &QLineEdit::inputRejected, this,
        [this] { FieldNotice::flashRefused(m_ui->lineEdit_serverPort, m_noticeTimings.refusedBorderMs); });
    fill();
    addStationCodeField();
}

void SettingsPage::showRunningTime(const QString &text)
{
    if (m_runningTime)
        m_runningTime->setText(text);
}

void SettingsPage::fill()
{
    QStringList bauds = SettingRules::baudRates();
    // A stored speed the list lacks stays selectable, so saving another change keeps the reader working.
    if (!DataBase_ComBund.isEmpty() && !bauds.contains(DataBase_ComBund))
        bauds.append(DataBase_ComBund);
    const QStringList ports =
        ReaderPortList::build(ReaderPortList::presentPorts(), DataBase_ComName, ReaderPortList::byIdPorts());
    m_ui->comboBox_baudRate->addItems(bauds);
    // A link is shown with the device it points to; the name itself is what is saved.
    for (const QString &port : ports)
        m_ui->comboBox_comName->addItem(ReaderPortList::shown(port), port);

    m_ui->lineEdit_serverIP->setText(DataBase_ServerIP);
    m_ui->lineEdit_serverPort->setText(DataBase_ServerProt);

    m_ui->comboBox_comName->setCurrentIndex(qMax(0, ports.indexOf(DataBase_ComName)));
    m_ui->comboBox_baudRate->setCurrentIndex(qMax(0, bauds.indexOf(DataBase_ComBund)));
}

void SettingsPage::addStationCodeField()
{
    QGroupBox *group = m_ui->groupBox_2;
    auto *label = new QLabel(QStringLiteral("站点编号:"), group);
    label->setObjectName(QStringLiteral("lab_stationCode"));
    auto *field = new QLineEdit(DataBase_StationCode, group);
    field->setObjectName(QStringLiteral("lineEdit_stationCode"));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setToolTip(QStringLiteral("用 stationdb set StationCode 设置"));
    label->setBuddy(field);
    // Below the server's address and port, whatever layout the group has.
    QLayout *layout = group->layout();
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, 1, qMax(1, grid->columnCount() - 1));
    } else if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        form->addRow(label, field);
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        auto *row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(field, 1);
        box->addLayout(row);
    } else {
        auto *grid = new QGridLayout(group);
        grid->addWidget(label, 0, 0);
        grid->addWidget(field, 0, 1);
    }
}

void SettingsPage::saveClicked()
{
    const QString ip = m_ui->lineEdit_serverIP->text();
    const QString port = m_ui->lineEdit_serverPort->text();
    // The validator lets partial addresses through while typing; only a complete one is stored.
    if (!SettingRules::isValid(ServerIP, ip)) {
        myHelper::ShowMessageBoxError(QStringLiteral("请完善服务器IP"), window());
        return;
    }
    // A port the validator let through unfinished, or one stored before (0, 65536), is not saved.
    if (!SettingRules::isValid(ServerProt, port)) {
        myHelper::ShowMessageBoxError(QStringLiteral("请完善服务器Prot"), window());
        return;
    }
    if (!m_core->databaseWorker() || m_saveAsked)
        return;
    // One transaction: a failure (or a power cut) leaves the old four, never a mix.
    m_ui->pbn_sure->setEnabled(false);
    m_saving =
        QStringList {ip, port, readerPortOf(m_ui->comboBox_comName), m_ui->comboBox_baudRate->currentText()};
    m_saveAsked = true;
    m_core->saveSettings(
        {
            {ServerIP, m_saving.at(0)},
            {ServerProt, m_saving.at(1)},
            {ComName, m_saving.at(2)},
            {ComBund, m_saving.at(3)},
        },
        this, [this](long status, const QString &cause) {
            m_saveAsked = false;
            m_ui->pbn_sure->setEnabled(true);
            onSaved(status, cause);
        });
}

void SettingsPage::onSaved(long status, const QString &cause)
{
    if (status == -1)
        myHelper::ShowMessageBoxError(QStringLiteral("配置保存失败: ") + cause, window());
    if (status != 0)
        return;
    emit settingsSaved(m_saving.at(0), m_saving.at(1), m_saving.at(2), m_saving.at(3));
    // After this handler: the links go on while the box waits.
    myHelper::PostMessageBoxInfo(QStringLiteral("配置保存成功,已生效"));
}

} // namespace vidstation
