#ifndef STATEBANNER_H
#define STATEBANNER_H

#include <QDateTime>
#include <QFrame>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QTimer;

// The station's state, readable from a metre away: the card reader, the server link, the bindings
// still to send, and a fault when there is one. Each item is an icon, words and a colour, so none
// depends on the colour alone. Told by plain setters; it knows nothing of links or databases.
// Glyphs (the icons' and the words') are at least 20 px high in an 800 x 600 window and grow with it.
class StateBanner : public QFrame
{
    Q_OBJECT

public:
    enum class ServerState { Connected, Connecting, Disconnected };

    explicit StateBanner(QWidget *parent = nullptr);

    void setReaderOk(bool ok);
    // since: when the link went down, shown for Disconnected ("14:02 起未连接").
    void setServerState(ServerState state, const QDateTime &since = QDateTime());
    // Pending first (red once some were refused or the sender is troubled, that is stuck on a row);
    // refused only when nothing is pending; the item is hidden when both are 0.
    void setPending(int pending, int refused, bool troubled = false);
    // An empty text hides the fault item (unless advice is shown, below).
    void setFault(const QString &text);
    // While the server is not connected, or the reader is lost, for longer than this, the fault line
    // also says what to do ("请检查网络或联系技术人员", "请检查读卡器连接").
    void setAdviceDelay(int ms);
    int adviceDelay() const;
    static constexpr int DefaultAdviceDelayMs = 60000;

    // Colours of the items' words.
    static QColor goodColour();
    static QColor waitColour();
    static QColor badColour();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    struct Item
    {
        QWidget *box;
        QLabel *icon;
        QLabel *text;
    };

    Item addItem(const QString &name, QBoxLayout *into);
    void setItem(const Item &item, QChar glyph, const QString &words, const QColor &colour);
    void rescale();
    void fitGlyph(QLabel *icon) const;
    void fitFaultText(bool beforeLayout = false);
    void showFault();

    // A link's time down: the advice is due once the timer has run out while the link stays down.
    struct DownWatch
    {
        QTimer *timer = nullptr;
        bool down = false;
        bool advised() const;
    };
    void watchDown(DownWatch &watch, bool down);

    QHBoxLayout *m_row;
    Item m_reader;
    Item m_server;
    Item m_bindings;
    Item m_fault;
    qreal m_scale;
    QString m_faultText;
    DownWatch m_serverDown;
    DownWatch m_readerDown;
};

#endif // STATEBANNER_H
