#ifndef BINDCONFIRMATION_H
#define BINDCONFIRMATION_H

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

// The line under the fields that says what the last "绑定" did: "已保存 京A12345 ↔ 12345" for a few
// seconds, "已发送 ..." once the server took it within that time ("被拒绝 ..." when it refused), or
// "未绑定：车牌号不完整" when "绑定" refused the fields.
// Told by plain calls; it knows nothing of the database or the link. It keeps its room while hidden,
// so nothing on the page moves when it comes and goes.
class BindConfirmation : public QFrame
{
    Q_OBJECT

public:
    enum class State { None, Saved, Sent, Refused, NotBound };

    static constexpr int DefaultDurationMs = 5000;

    explicit BindConfirmation(QWidget *parent = nullptr);

    // How long a confirmation stays, counted from the bind.
    void setDuration(int ms);
    int duration() const;

    // A binding was saved and queued; seq is its place in the outbox.
    void showSaved(qint64 seq, const QString &plate, const QString &card);
    // What became of binding seq; ignored unless it is the one shown now.
    void showSent(qint64 seq);
    void showRefused(qint64 seq);
    // "绑定" stored nothing, for this reason: what the line showed of an earlier binding goes.
    void showNotBound(const QString &reason);

    // The binding shown, 0 when the line is empty.
    qint64 seq() const { return m_Seq; }
    State state() const { return m_State; }
    QString text() const;
    // Shown and still waiting for the server's answer.
    bool isWaiting() const { return m_State == State::Saved; }

signals:
    // The line's time is up (or it was cleared): nothing is shown any more.
    void expired();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void setLine(State state);
    void clear();
    void rescale();
    void applySheet();
    int fittedTextPixels() const;

    QLabel *m_Icon;
    QLabel *m_Text;
    QTimer *m_Timer;
    qint64 m_Seq = 0;
    QString m_Pair;
    State m_State = State::None;
    QColor m_Colour;
    QString m_IconFamily;
    qreal m_Scale = 0;
    int m_TextPixels = 0;
};

#endif // BINDCONFIRMATION_H
