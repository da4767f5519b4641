#ifndef SQLSTATEMENT_H
#define SQLSTATEMENT_H

#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QSqlQuery;

// One statement with bound values, for the stores of the database library.
class SqlStatement
{
public:
    // Prepares `statement` on `query`, binds `values` in order and runs it. *error is cleared on
    // success and holds the statement's error otherwise.
    static bool run(QSqlQuery &query, const QString &statement, const QVariantList &values, QSqlError *error);
    // Qt binds a null QString as NULL; the columns keep an empty text instead.
    static QVariant text(const QString &value);
    // Local time as the tables keep it: "yyyy-MM-dd hh:mm:ss".
    static QString now();

private:
    SqlStatement() = delete;
};

#endif // SQLSTATEMENT_H
