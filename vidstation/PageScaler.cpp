#include "PageScaler.h"
#include "ui_MainWindow.h"

#include "BindConfirmation.h"
#include "BindingPage.h"
#include "PlateKeyboard.h"
#include "RecentBindings.h"
#include "StateBanner.h"
#include "myhelper.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QVector>

namespace vidstation {

namespace {
// Window heights from which the fields stand above the keyboard and the recent bindings beside it;
// below it the keyboard stands beside the fields, the only way its rows fit 600 pixels.
const int kTallFrom = 740;
// The title bar's height: "软件配置" in it is a target of 44 pixels.
const int kTitlePixels = 44;
} // namespace

PageScaler::PageScaler(Ui::MainWindow *ui, BindingPage *page, QWidget *window)
    : QObject(window)
    , m_ui(ui)
    , m_page(page)
    , m_window(window)
    , m_buttons(ui->horizontalLayout_Buttons)
{ }

PageScaler::~PageScaler()
{
    // A layout the arrangement of the moment leaves out belongs to no widget.
    for (QLayout *unused : {static_cast<QLayout *>(m_keyboardColumn), static_cast<QLayout *>(m_buttons)})
        if (unused && !unused->parent())
            delete unused;
}

void PageScaler::rescale()
{
    if (!m_page->keyboard() || !m_page->feedback())
        return;
    // Sizes are stated for 800 x 600; larger windows get larger controls, but by less than the
    // window grows, so that ten recent bindings fit beside the keyboard from 1024 x 768 on.
    const qreal scale = myHelper::PageScale(m_window);
    const int arrangement = m_window->height() >= kTallFrom ? 1 : 0;
    if (m_page->recentBindings())
        m_page->recentBindings()->setVisibleRows(m_window->height() >= 768 ? RecentBindings::MaxRows : 3);
    if (arrangement != m_arrangement) {
        arrange(arrangement == 1);
        m_room.clear(); // the spacings differ between the arrangements
    }
    // Above the keyboard, the keys and fields take the window's room, less what the list and the banner
    // need for it: sized anew when any of these changed (they follow the window themselves, also when
    // it was resized while hidden).
    const RecentBindings *list = m_page->recentBindings();
    const QVector<int> room {m_window->width(), m_window->height(), list ? list->fullWidth() : 0,
        list ? list->compactWidth() : 0, bannerRoom(), m_page->confirmation()->height()};
    if (room == m_room)
        return;
    m_room = room;
    m_scale = scale;
    const auto px = [scale](int pixels) { return qRound(pixels * scale); };
    const auto pt = [scale](int points) { return QString::number(points * scale, 'f', 1); };

    // A font, not a sheet: a sheet's font would override the banner's own larger one.
    m_ui->centralwidget->setStyleSheet(QString());
    m_ui->centralwidget->setFont(QFont(QStringLiteral("Microsoft YaHei UI"), qRound(12 * scale)));
    // The labels' column is as wide as their texts in the font of the moment (over 50 pixels).
    for (QLabel *label : {m_ui->label, m_ui->label_3})
        label->setMinimumWidth(0);
    // As high as their text needs and no higher, whatever room the page has (the refused border's
    // sheet keeps the size).
    for (QWidget *control :
        {static_cast<QWidget *>(m_ui->lineEdit_EPC), static_cast<QWidget *>(m_ui->lineEdit_CarPlnum),
            static_cast<QWidget *>(m_ui->pbn_Bind), static_cast<QWidget *>(m_ui->pbn_QuickInput)}) {
        QSizePolicy policy = control->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Fixed);
        // The buttons keep their width too; the fields take the column's width, whatever a note in
        // them or a text beside them asks for, so that the column never changes while the page works.
        policy.setHorizontalPolicy(
            qobject_cast<QPushButton *>(control) ? QSizePolicy::Fixed : QSizePolicy::Ignored);
        control->setSizePolicy(policy);
    }
    // "软件配置" is a technician's target like any other: as high as the title, in the page's letters.
    m_ui->widget_title->setStyleSheet(QStringLiteral("QLabel{color: rgb(255, 255, 255);font: %1pt;}"
                                                     "QPushButton{min-height: %2px;min-width: %3px;"
                                                     "font: %4pt \"Microsoft YaHei UI\";}")
                                          .arg(pt(18))
                                          .arg(px(kTitlePixels))
                                          .arg(px(100))
                                          .arg(pt(12)));
    m_ui->widget_title->setFixedHeight(px(kTitlePixels));
    m_ui->horizontalLayout_4->setContentsMargins(px(8), 0, px(8), 0);

    // Plate keys at least 48 pixels high with 6-pixel gaps.
    const int gap = px(6);
    const Sizes sizes =
        m_arrangement == 1 ? tallSizes(gap) : Sizes {QSize(px(42), px(48)), px(60), px(72), px(160)};

    // The bind button is the page's largest: at least 120 x 60 and 16 pixels clear of the others.
    // Widgets with a sheet take their font from it, not from their parent: every sheet names one.
    // By name: what else the page holds (the confirmation, the recent bindings) keeps its own fonts.
    m_ui->page->setStyleSheet(
        QStringLiteral("#label, #label_3, #pbn_QuickInput{font: %8pt \"Microsoft YaHei UI\";}"
                       "QLineEdit{font: %1pt;min-height: %2px;}"
                       // A card number is short and read, not typed: its field's smaller letters
                       // leave room for the whole request to present the card.
                       "QLineEdit#lineEdit_EPC{font: %9pt;}"
                       "QPushButton#pbn_Bind{font: bold %3pt;min-width: %4px;min-height: %5px;}"
                       "QPushButton#pbn_QuickInput{min-width: %6px;min-height: %7px;}")
            .arg(pt(22))
            .arg(sizes.field)
            .arg(pt(20))
            .arg(px(150))
            .arg(sizes.bindHeight)
            .arg(px(100))
            .arg(px(48))
            .arg(pt(12))
            .arg(pt(16)));
    // Room for the longest plate in the fields' own font.
    m_ui->lineEdit_CarPlnum->ensurePolished();
    const int plateWidth =
        QFontMetrics(m_ui->lineEdit_CarPlnum->font()).horizontalAdvance(QStringLiteral("京A12345D")) + px(24);
    m_ui->lineEdit_CarPlnum->setMinimumWidth(plateWidth);
    m_ui->lineEdit_EPC->setMinimumWidth(plateWidth);
    // A set width: a pressed or focused look must not make the largest button change its size.
    m_ui->pbn_Bind->ensurePolished();
    m_ui->pbn_Bind->setFixedWidth(sizes.bindWidth);
    // What neither the keyboard nor the list needs is shared out to both sides, not left in one place.
    m_ui->gridLayout_2->setContentsMargins(px(4) + sizes.side, px(4), px(4) + sizes.side, px(4));
    m_ui->gridLayout_2->setHorizontalSpacing(px(16));
    m_ui->gridLayout_2->setVerticalSpacing(px(16));
    m_ui->gridLayout_Fields->setHorizontalSpacing(px(16));
    // Above the keyboard "绑定" stands beside both fields, which may then be closer to each other.
    m_ui->gridLayout_Fields->setVerticalSpacing(px(m_arrangement == 1 ? 8 : 16));
    m_ui->horizontalSpacer_Buttons->changeSize(
        px(16), 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    m_ui->horizontalLayout_Buttons->invalidate();

    // The keys are the box: no frame or title line to take rows from the page. Their letters grow
    // with them (14 pt in a 48-pixel key).
    m_ui->groupBox->setStyleSheet(
        QStringLiteral("QGroupBox{font: %2pt \"Microsoft YaHei UI\";border: none;"
                       "margin: 0px;padding: 0px;}"
                       "QGroupBox::title{color: transparent;}"
                       "QPushButton{font: %1px \"Microsoft YaHei UI\"; padding: 0px;}")
            .arg(qRound(sizes.key.height() * 0.39))
            .arg(pt(12)));
    const QList<QHBoxLayout *> rows = m_ui->groupBox->findChildren<QHBoxLayout *>();
    for (QHBoxLayout *row : rows)
        row->setSpacing(gap);
    m_ui->gridLayout_6->setSpacing(gap);
    m_ui->gridLayout_6->setContentsMargins(0, 0, 0, 0);
    m_keyboardColumn->setSpacing(px(16));
    m_page->keyboard()->setKeySize(sizes.key);
    if (RecentBindings *list = m_page->recentBindings()) {
        if (m_arrangement == 1) {
            list->setFixedWidth(sizes.listWidth);
            // The confirmation and the list as high as the fields and the keyboard beside them.
            const int column = 2 * sizes.field + px(8) + px(16) + 7 * sizes.key.height() + 6 * gap;
            list->fitRowsInto(
                column - m_page->confirmation()->height() - m_page->feedback()->layout()->spacing(),
                sizes.key.height());
        } else {
            // Beside the fields, no wider than its texts need.
            list->setMinimumWidth(0);
            list->setMaximumWidth(list->fullWidth());
            list->fitRowsInto(0, 0);
        }
    }

    // Settings: every control at least 44 pixels high.
    m_ui->page_2->setStyleSheet(QStringLiteral("QLabel, QLineEdit, QComboBox, QPushButton, QGroupBox{"
                                               "font: %4pt \"Microsoft YaHei UI\";}"
                                               "QLineEdit, QComboBox{min-height: %1px;}"
                                               "QPushButton{min-height: %1px;min-width: %2px;}"
                                               "QLabel#m_systemTime{font: %3pt;color: rgb(90, 90, 90);}")
                                    .arg(px(44))
                                    .arg(px(120))
                                    .arg(pt(10))
                                    .arg(pt(12)));
    m_ui->verticalLayout_2->setSpacing(px(20));
}

int PageScaler::bannerRoom() const
{
    // The banner's row, and two lines more for a fault: nothing on the page moves when one comes.
    const auto *banner = m_window->findChild<StateBanner *>();
    int line = qRound(30 * myHelper::UiScale(m_window));
    int row = line;
    QMargins margins;
    int spacing = 0;
    if (banner) {
        for (const QLabel *label : banner->findChildren<QLabel *>()) {
            const int height = QFontMetrics(label->font()).height();
            row = qMax(row, height);
            if (label->objectName() == QLatin1String("lab_FaultText"))
                line = height;
        }
        if (banner->layout()) {
            margins = banner->layout()->contentsMargins();
            spacing = banner->layout()->spacing();
        }
    }
    return margins.top() + margins.bottom() + row + 2 * (line + spacing);
}

PageScaler::Sizes PageScaler::tallSizes(int gap) const
{
    const auto px = [this](int pixels) { return qRound(pixels * m_scale); };
    const RecentBindings *list = m_page->recentBindings();
    // The page's room: the window less the title, the banner and the page's margins.
    const int margin = px(4);
    const int spacing = px(16);
    const int fieldGap = px(8);
    const int ownField = px(60);
    const int height = m_window->height() - px(kTitlePixels) - bannerRoom() - 2 * margin;
    // Two fields as high as a key above seven rows of keys fill it; keys no larger than a finger
    // needs, 48 pixels grown as much as the window (86 on 1920 x 1080, as the login's at most), the
    // fields never lower than their own height.
    const int rest = height - fieldGap - spacing - 6 * gap;
    int key = rest / 9;
    if (key < ownField)
        key = (rest - 2 * ownField) / 7;
    key = qBound(px(48), key, qRound(48 * myHelper::UiScale(m_window)));
    Sizes sizes;
    sizes.field = qMax(ownField, key);
    // Keys as wide as high where the recent list still shows its texts whole; on a narrower window the
    // list leaves out the time before the keys get narrower.
    const int width = m_window->width() - 2 * margin - spacing;
    sizes.listWidth =
        list ? qBound(list->compactWidth(), width - (10 * key + 9 * gap), list->fullWidth()) : 0;
    // A window narrower than both at their least (a normal window's 800 pixels): the list gives way.
    sizes.listWidth = qMax(0, qMin(sizes.listWidth, width - (10 * px(42) + 9 * gap)));
    sizes.key = QSize(qBound(px(42), (width - sizes.listWidth - 9 * gap) / 10, key), key);
    const int keyboardWidth = 10 * sizes.key.width() + 9 * gap;
    sizes.side = qMax(0, width - keyboardWidth - sizes.listWidth) / 2;
    // "绑定" beside both fields, as wide as three keys, its right edge the keyboard's.
    sizes.bindWidth = qMax(px(160), 3 * sizes.key.width() + 2 * gap);
    sizes.bindHeight = 2 * sizes.field + fieldGap;
    return sizes;
}

void PageScaler::arrange(bool tall)
{
    m_arrangement = tall ? 1 : 0;
    QGridLayout *page = m_ui->gridLayout_2;
    QGridLayout *fields = m_ui->gridLayout_Fields;
    QHBoxLayout *buttons = m_buttons;
    QVBoxLayout *feedback = m_ui->layout_Feedback;
    if (!m_pageFiller)
        m_pageFiller = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    if (!m_keyboardColumn)
        m_keyboardColumn = new QVBoxLayout;
    QVBoxLayout *feedbackLines = static_cast<QVBoxLayout *>(m_page->feedback()->layout());

    // Take everything out, then put it back in the arrangement for this shape.
    buttons->removeWidget(m_ui->pbn_QuickInput);
    buttons->removeWidget(m_ui->pbn_Bind);
    fields->removeWidget(m_ui->pbn_QuickInput);
    fields->removeWidget(m_ui->pbn_Bind);
    fields->removeItem(buttons);
    buttons->setParent(nullptr);
    page->removeItem(fields);
    fields->setParent(nullptr);
    page->removeItem(feedback);
    feedback->setParent(nullptr);
    page->removeWidget(m_ui->groupBox);
    page->removeItem(m_pageFiller);
    while (QLayoutItem *item = m_keyboardColumn->takeAt(0))
        delete item; // the item only, not its widget
    feedbackLines->removeWidget(m_page->confirmation());
    page->removeItem(m_keyboardColumn);
    m_keyboardColumn->setParent(nullptr);

    if (tall) {
        // The fields and bind above the keyboard; beside both, from the top, the confirmation and the
        // recent bindings, which then have the page's height for ten rows.
        fields->addWidget(m_ui->pbn_QuickInput, 1, 2);
        fields->addWidget(m_ui->pbn_Bind, 0, 3, 2, 1);
        feedbackLines->insertWidget(0, m_page->confirmation());
        page->addLayout(fields, 0, 0);
        page->addWidget(m_ui->groupBox, 1, 0, Qt::AlignTop);
        page->addLayout(feedback, 0, 1, 2, 1, Qt::AlignTop);
        page->addItem(m_pageFiller, 2, 0, 1, 2);
    } else {
        // The keyboard on the left with the confirmation under it; the fields, bind and the recent
        // bindings beside them. The page's bottom stays free for a fault line in the banner. "绑定"
        // under the plate field, next to the keyboard, however wide the window.
        buttons->insertWidget(0, m_ui->pbn_Bind);
        buttons->addWidget(m_ui->pbn_QuickInput);
        fields->addLayout(buttons, 2, 0, 1, 2);
        m_keyboardColumn->addWidget(m_ui->groupBox);
        m_keyboardColumn->addWidget(m_page->confirmation());
        m_keyboardColumn->addStretch(1);
        page->addLayout(m_keyboardColumn, 0, 0, 3, 1);
        page->addLayout(fields, 0, 1);
        page->addLayout(feedback, 1, 1);
        page->addItem(m_pageFiller, 2, 1);
    }
    page->setColumnStretch(0, 0);
    page->setColumnStretch(1, 1);
    page->setRowStretch(0, 0);
    page->setRowStretch(1, 0);
    page->setRowStretch(2, 1);
    page->invalidate();
}

} // namespace vidstation
