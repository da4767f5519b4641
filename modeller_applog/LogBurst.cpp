/*
 * Decides line by line whether a repeated text is logged or only counted. admit() first lets
 * collectDue() end the windows that are over, then finds or starts the entry of this level and
 * text and counts the line. What was held back leaves as a Fold: through admit() when a window
 * ends or an entry is evicted, or through takeAll().
 */
#include "LogBurst.h"

#include <algorithm>
#include <limits>

namespace {
constexpr int FoldTextChars = 200;
}

bool LogBurst::admit(int level, const QString &text, qint64 nowMs, QList<Fold> *folds)
{
    // m_NextDue is never later than the earliest end of a window, so until then the scan of the
    // whole hash is spared. An eviction may leave it too early, which costs one scan.
    if (nowMs >= m_NextDue)
        collectDue(nowMs, folds);
    const Key key(level, text);
    auto it = m_Entries.find(key);
    if (it == m_Entries.end()) {
        if (m_Entries.size() >= MaxTexts) {
            // The text seen longest ago makes room; what it still owes is written now.
            auto oldest = std::min_element(m_Entries.begin(), m_Entries.end(),
                [](const Entry &a, const Entry &b) { return a.lastSeen < b.lastSeen; });
            if (oldest->suppressed > 0)
                folds->append({oldest.key().first, oldest.key().second, oldest->suppressed});
            m_Entries.erase(oldest);
        }
        it = m_Entries.insert(key, Entry {nowMs, nowMs, 0, 0});
        m_NextDue = std::min(m_NextDue, nowMs + WindowMs);
    }
    it->lastSeen = nowMs;
    // With 250 lines of one text in a window, 100 pass and suppressed ends at 150.
    if (++it->lines <= MaxLines)
        return true;
    ++it->suppressed;
    return false;
}

void LogBurst::collectDue(qint64 nowMs, QList<Fold> *folds)
{
    m_NextDue = std::numeric_limits<qint64>::max();
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        // A clock set back starts the window again as well.
        if (nowMs - it->windowStart >= WindowMs || nowMs < it->windowStart) {
            if (it->suppressed > 0)
                folds->append({it.key().first, it.key().second, it->suppressed});
            it = m_Entries.erase(it);
            continue;
        }
        m_NextDue = std::min(m_NextDue, it->windowStart + WindowMs);
        ++it;
    }
}

QList<LogBurst::Fold> LogBurst::takeAll()
{
    QList<Fold> folds;
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (it->suppressed > 0)
            folds.append({it.key().first, it.key().second, it->suppressed});
    }
    m_Entries.clear();
    m_NextDue = 0;
    return folds;
}

QString LogBurst::foldText(const Fold &fold)
{
    QString text = fold.text.left(FoldTextChars);
    if (fold.text.size() > FoldTextChars)
        text += QStringLiteral("...");
    return QStringLiteral("%1 … repeated %2 times").arg(text).arg(fold.repeated);
}
