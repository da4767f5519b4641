#include "SettingsPage.h"
#include "ui_MainWindow.h"

#include "FieldNotice.h"
#include "IPv4Address.h"
#include "NumericPad.h"
#include "ReaderPortList.h"
#include "SettingRules.h"
#include "StationCore.h"
#include "WindowSizeWatch.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTimer>

namespace vidstation {

namespace {
// The port an entry stands for: its name, which a link's shown text only begins with.
QString readerPortOf(const QComboBox *list)
{
    const QString value = list->currentData().toString();
    return value.isEmpty() ? list->currentText() : value;
}

// The rules the fields show while typed, in the operator's words.
const QString kAddressRule = QStringLiteral("每段数字0–255");
const QString kPortRule = QStringLiteral("端口1–65535");
// The widest running time the page shows, for a line that never shifts as its text changes.
const QString kLongestRunningTime = QStringLiteral("运行 9999天 23时 59分");

// The text is a whole value, or what typing may still make one.
bool canBecome(const QRegularExpression &whole, const QString &text)
{
    if (text.isEmpty())
        return true;
    const QRegularExpressionMatch match =
        whole.match(text, 0, QRegularExpression::PartialPreferCompleteMatch);
    return match.hasMatch() || match.hasPartialMatch();
}

QString addressRefusal(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("\\A(?:%1)\\z").arg(IPv4Address::pattern()));
    return canBecome(whole, text) ? QString() : kAddressRule;
}

QString portRefusal(const QString &text)
{
    static const QRegularExpression whole(SettingRules::portPattern());
    return canBecome(whole, text) ? QString() : kPortRule;
}
} // namespace

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
{ }

void SettingsPage::setUp(Ui::MainWindow *ui, station::StationCore *core)
{
    m_ui = ui;
    m_core = core;
    // The running time is for the technician: small, on the settings page, in a width of its own.
    m_runningTime = new QLabel(this);
    m_runningTime->setObjectName(QStringLiteral("m_systemTime"));
    m_runningTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->verticalLayout_2->addWidget(m_runningTime, 0, Qt::AlignHCenter);

    ui->label_4->setBuddy(ui->lineEdit_serverIP);
    ui->label_5->setBuddy(ui->lineEdit_serverPort);
    ui->label_6->setBuddy(ui->comboBox_comName);
    ui->label_7->setBuddy(ui->comboBox_baudRate);
    // No validator: every keystroke and paste stays as typed, and a text that cannot become an
    // address or a port says so in red until it is mended.
    m_ipHint = FieldNotice::addNote(
        ui->lineEdit_serverIP, QStringLiteral("lab_ServerIPHint"), QStringLiteral("rgb(220, 0, 0)"));
    m_portHint = FieldNotice::addNote(
        ui->lineEdit_serverPort, QStringLiteral("lab_ServerPortHint"), QStringLiteral("rgb(220, 0, 0)"));
    for (QLineEdit *field : {ui->lineEdit_serverIP, ui->lineEdit_serverPort})
        connect(field, &QLineEdit::textChanged, this, [this] {
            checkFields();
            updateLeaveText();
        });
    for (QComboBox *list : {ui->comboBox_comName, ui->comboBox_baudRate}) {
        // The styled delegate takes the item height of the list's sheet (set in rescale()).
        list->setItemDelegate(new QStyledItemDelegate(list));
        connect(
            list, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingsPage::updateLeaveText);
    }
    // The settings button keeps its room while hidden: the title does not shift when it appears.
    QSizePolicy configPolicy = ui->pbn_config->sizePolicy();
    configPolicy.setRetainSizeWhenHidden(true);
    ui->pbn_config->setSizePolicy(configPolicy);

    fill();
    addStationCodeField();
    if (m_kiosk)
        addNumericPad();
    // After the window's own rescaling, whose sizes the pad and the lines take.
    new WindowSizeWatch(this, [this] { QTimer::singleShot(0, this, &SettingsPage::rescale); });
}

void SettingsPage::showRunningTime(const QString &text)
{
    if (m_runningTime)
        m_runningTime->setText(text);
}

void SettingsPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    rescale();
    updateLeaveText();
    // No keyboard at a kiosk: the cursor waits in the address field for the pad.
    if (m_pad && m_ui && !m_pad->target()->hasFocus()) {
        m_pad->target()->setFocus(Qt::OtherFocusReason);
        m_pad->target()->end(false);
    }
}

void SettingsPage::rescale()
{
    if (!m_ui)
        return;
    const qreal scale = myHelper::PageScale(window());
    const int itemHeight = qRound(44 * scale);
    for (QComboBox *list : {m_ui->comboBox_comName, m_ui->comboBox_baudRate})
        list->view()->setStyleSheet(
            QStringLiteral("QAbstractItemView::item{min-height: %1px;}").arg(itemHeight));
    m_runningTime->ensurePolished();
    m_runningTime->setFixedWidth(QFontMetrics(m_runningTime->font()).horizontalAdvance(kLongestRunningTime));
    if (m_pad) {
        // The plate keys' size and letters: one touch keyboard look on the whole station.
        QPushButton *plateKey = m_ui->pushButton_41;
        plateKey->ensurePolished();
        // Never under the 44 pixels of every target on this page.
        m_pad->setKeys(plateKey->minimumSize().expandedTo(QSize(itemHeight, itemHeight)), qRound(6 * scale),
            plateKey->font());
        m_ui->gridLayout_3->setHorizontalSpacing(qRound(24 * scale));
    }
}

void SettingsPage::addNumericPad()
{
    m_pad = new NumericPad(this);
    m_pad->setFields({m_ui->lineEdit_serverIP, m_ui->lineEdit_serverPort});
    connect(m_pad, &NumericPad::confirmed, this, &SettingsPage::saveClicked);
    // Beside the fields, never over them: the right-hand spacer moves one column on.
    QGridLayout *grid = m_ui->gridLayout_3;
    grid->removeItem(m_ui->horizontalSpacer_s2);
    grid->addWidget(m_pad, 1, 2, Qt::AlignVCenter);
    grid->addItem(m_ui->horizontalSpacer_s2, 1, 3);
}

void SettingsPage::checkFields()
{
    FieldNotice::refuse(m_ui->lineEdit_serverIP, m_ipHint, addressRefusal(m_ui->lineEdit_serverIP->text()));
    FieldNotice::refuse(
        m_ui->lineEdit_serverPort, m_portHint, portRefusal(m_ui->lineEdit_serverPort->text()));
}

void SettingsPage::updateLeaveText()
{
    if (!m_ui)
        return;
    m_ui->pbn_cancel->setText(shownValues() == m_stored ? QStringLiteral("返回") : QStringLiteral("取消"));
}

QStringList SettingsPage::shownValues() const
{
    return {m_ui->lineEdit_serverIP->text(), m_ui->lineEdit_serverPort->text(),
        readerPortOf(m_ui->comboBox_comName), m_ui->comboBox_baudRate->currentText()};
}

void SettingsPage::leave()
{
    m_ui->pbn_config->hide();
    m_ui->stackedWidget->setCurrentWidget(m_ui->page);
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
    m_stored = shownValues();
    updateLeaveText();
}

void SettingsPage::addStationCodeField()
{
    QGroupBox *group = m_ui->groupBox_2;
    auto *label = new QLabel(QStringLiteral("站点编号："), group);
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
    const QStringList values = shownValues();
    const QString &ip = values.at(0);
    const QString &port = values.at(1);
    // Only what is whole is stored, exactly as typed; the field keeps its text and its cursor.
    const auto refuse = [this](QLineEdit *field, const QString &text) {
        field->setFocus(Qt::OtherFocusReason);
        myHelper::ShowMessageBoxError(text, window());
    };
    if (!SettingRules::isValid(ServerIP, ip)) {
        const QString rule = addressRefusal(ip);
        refuse(m_ui->lineEdit_serverIP,
            rule.isEmpty() ? QStringLiteral("请完善服务器IP") : QStringLiteral("请改正服务器IP：") + rule);
        return;
    }
    // A port stored before (0, 65536) is refused as a typed one.
    if (!SettingRules::isValid(ServerProt, port)) {
        const QString rule = portRefusal(port);
        refuse(m_ui->lineEdit_serverPort,
            rule.isEmpty() ? QStringLiteral("请完善服务器端口")
                           : QStringLiteral("请改正服务器端口：") + rule);
        return;
    }
    if (!m_core->hasDatabase() || m_saveAsked)
        return;
    // One transaction: a failure (or a power cut) leaves the old four, never a mix.
    m_ui->pbn_sure->setEnabled(false);
    m_saving = values;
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
        myHelper::ShowMessageBoxError(QStringLiteral("配置保存失败：") + cause, window());
    if (status != 0)
        return;
    m_stored = m_saving;
    updateLeaveText();
    emit settingsSaved(m_saving.at(0), m_saving.at(1), m_saving.at(2), m_saving.at(3));
    // Done here: the operator is back where the work is. After this handler: the links go on while
    // the box waits.
    leave();
    myHelper::PostMessageBoxInfo(QStringLiteral("配置已保存并生效，已回到绑定页面"));
}

} // namespace vidstation
