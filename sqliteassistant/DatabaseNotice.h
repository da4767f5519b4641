#ifndef DATABASENOTICE_H
#define DATABASENOTICE_H

#include <QString>

#include <functional>

namespace db {

// Texts meant for the operator (the settings and record tables' own messages); without a notifier
// they go to the debug output.
enum class Notice { Info, Error };
using Notifier = std::function<void(Notice, const QString &)>;

} // namespace db

#endif // DATABASENOTICE_H
