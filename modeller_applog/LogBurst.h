#ifndef LOGBURST_H
#define LOGBURST_H

#include <QHash>
#include <QList>
#include <QString>

// Folds a burst of one text: within a window of WindowMs from its first line, a text's first
// MaxLines lines are written, the rest only counted and then written as one "… repeated N times"
// line once the window is over. Texts are told apart per level; only the most recent MaxTexts are
// watched, so a flood of ever new texts costs bounded memory. Not thread-safe: the log's lock guards it.
class LogBurst
{
public:
    static constexpr int MaxLines = 100;
    static constexpr qint64 WindowMs = 10000;
    static constexpr int MaxTexts = 64;

    struct Fold
    {
        int level;
        QString text;
        qint64 repeated;
    };

    // Whether this line is written. *folds receives the fold lines that are due first (windows that
    // are over), oldest first.
    bool admit(int level, const QString &text, qint64 nowMs, QList<Fold> *folds);
    // Every fold line still owed (at the end of the run).
    QList<Fold> takeAll();
    // The text of a fold line.
    static QString foldText(const Fold &fold);

private:
    struct Entry
    {
        qint64 windowStart = 0;
        qint64 lastSeen = 0;
        int lines = 0;
        qint64 suppressed = 0;
    };
    using Key = QPair<int, QString>;
    void collectDue(qint64 nowMs, QList<Fold> *folds);

    QHash<Key, Entry> m_Entries;
    qint64 m_NextDue = 0;
};

#endif // LOGBURST_H
