/*
 * Looks for message boxes on a 20 ms timer, records each new one and ends it through its own
 * controls. A modal box blocks the code that opened it, so the answer comes from the timer and has
 * to be planned before that call. With answering off, the box waits in m_open until answering is
 * turned on again, and the next tick ends it.
 */
#include "MessageBoxResponder.h"

#include "frmMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

int kindOf(const frmMessageBox *box)
{
    // The kind is read from the picture's file name in the style sheet, so it depends on that name
    // and on the label's object name.
    const QLabel *picture = box->findChild<QLabel *>(QStringLiteral("labIcoMain"));
    if (!picture)
        return -1;
    const QString sheet = picture->styleSheet();
    if (sheet.contains(QLatin1String("info.png")))
        return 0;
    if (sheet.contains(QLatin1String("question.png")))
        return 1;
    if (sheet.contains(QLatin1String("error.png")))
        return 2;
    return -1;
}

QString labelText(const frmMessageBox *box, const char *name)
{
    const QLabel *label = box->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

void press(frmMessageBox *box, const char *name)
{
    if (QPushButton *button = box->findChild<QPushButton *>(QLatin1String(name)))
        button->click();
}

} // namespace

MessageBoxResponder::MessageBoxResponder(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxResponder::poll);
    m_timer.start();
}

MessageBoxResponder::~MessageBoxResponder() = default;

MessageBoxResponder &MessageBoxResponder::answer(QuestionAnswer a)
{
    m_planned.enqueue(a);
    return *this;
}

void MessageBoxResponder::setDefaultAnswer(QuestionAnswer a)
{
    m_default = a;
}

void MessageBoxResponder::setAnswering(bool on)
{
    m_answering = on;
}

void MessageBoxResponder::clear()
{
    // m_seen is kept, so a box that is still open is not recorded a second time; the default
    // answer stays too.
    m_shown.clear();
    m_planned.clear();
}

void MessageBoxResponder::poll()
{
    if (m_open && m_answering) {
        frmMessageBox *box = m_open.data();
        // Cleared before responding, so openBox() no longer reports a box that is being ended. Its
        // record was made when it was first seen.
        m_open.clear();
        respond(box, m_planned.isEmpty() ? m_default : m_planned.dequeue());
        return;
    }
    // Pointers to deleted boxes have become null and are dropped. A box that still exists stays
    // listed, so hiding and showing it again adds no second record.
    m_seen.removeAll(QPointer<frmMessageBox>());
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        frmMessageBox *box = qobject_cast<frmMessageBox *>(w);
        if (!box || !box->isVisible() || m_seen.contains(box))
            continue;
        m_seen.append(box);
        ShownMessageBox record;
        record.kind = kindOf(box);
        record.title = labelText(box, "lab_Title");
        record.text = labelText(box, "labInfo");
        m_shown.append(record);
        if (m_answering)
            respond(box, m_planned.isEmpty() ? m_default : m_planned.dequeue());
        else
            m_open = box;
        // One box per tick: answering may open the next one from the caller's code.
        return;
    }
}

void MessageBoxResponder::respond(frmMessageBox *box, QuestionAnswer a)
{
    switch (a) {
    case QuestionAnswer::Ok: press(box, "btnOk"); break;
    case QuestionAnswer::Cancel: press(box, "btnCancel"); break;
    case QuestionAnswer::CloseButton: press(box, "btnMenu_Close"); break;
    case QuestionAnswer::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
    case QuestionAnswer::Close: box->close(); break;
    }
}
