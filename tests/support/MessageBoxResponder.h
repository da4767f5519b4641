#ifndef MESSAGEBOXRESPONDER_H
#define MESSAGEBOXRESPONDER_H

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QVector>

#include "frmMessageBox.h"

// How the responder ends a message box.
enum class QuestionAnswer {
    Ok,          // presses btnOk: the question box returns 1
    Cancel,      // presses btnCancel
    CloseButton, // presses the cross in the title bar
    Escape,      // types Escape
    Close,       // closes the window as the task bar would
};
Q_DECLARE_METATYPE(QuestionAnswer)

// What one box showed. kind is 0 information, 1 question, 2 error (read from its picture), -1 unknown.
struct ShownMessageBox
{
    int kind = -1;
    QString title;
    QString text;
};

// Answers the modal boxes of myHelper so that GUI tests run unattended. While it exists it watches
// the top-level widgets (its timer also runs inside a box's own event loop), records every visible
// box and ends it with the next planned answer, or with the default answer (OK) when none is planned.
//
//     MessageBoxResponder r;
//     r.answer(QuestionAnswer::Cancel);
//     QCOMPARE(myHelper::ShowMessageBoxQuesion("..."), 0);
//     QCOMPARE(r.shown().size(), 1);
//     QCOMPARE(r.shown().first().text, QString("..."));
class MessageBoxResponder : public QObject
{
    Q_OBJECT

public:
    explicit MessageBoxResponder(QObject *parent = nullptr);
    ~MessageBoxResponder() override;

    // Plans the answer to the next box not yet answered; several calls queue up in order.
    MessageBoxResponder &answer(QuestionAnswer a);
    // Used once the planned answers are spent.
    void setDefaultAnswer(QuestionAnswer a);
    // With false, boxes are recorded but left open (for tests that inspect or screenshot them).
    void setAnswering(bool on);

    QVector<ShownMessageBox> shown() const { return m_shown; }
    int pendingAnswers() const { return m_planned.size(); }
    // The box currently open and recorded but not answered (only while answering is off).
    frmMessageBox *openBox() const { return m_open.data(); }

    void clear();

private:
    void poll();
    void respond(frmMessageBox *box, QuestionAnswer a);

    QTimer m_timer;
    QQueue<QuestionAnswer> m_planned;
    QuestionAnswer m_default = QuestionAnswer::Ok;
    bool m_answering = true;
    QVector<ShownMessageBox> m_shown;
    QVector<QPointer<frmMessageBox>> m_seen;
    QPointer<frmMessageBox> m_open;
};

#endif // MESSAGEBOXRESPONDER_H
