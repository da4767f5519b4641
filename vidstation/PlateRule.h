#ifndef PLATERULE_H
#define PLATERULE_H

#include <QString>
#include <QValidator>

// The plate numbers the station binds: 7 characters (province or capital letter, capital letter,
// four capital letters or digits, then a capital letter, a digit or one of 挂学警港澳) and the
// 8-character new-energy plates, small (province, letter, one of DABCEFGHJK, letter or digit,
// four digits) and large (province, letter, five digits, D or F). A text matches as a whole:
// nothing before the first character or after the last, no line end, no space.
//
// As the plate field's validator it takes every text as typed (Acceptable only for a whole plate),
// so that nothing typed is changed; refusal() says why a text cannot become a plate.
class PlateRule : public QValidator
{
    Q_OBJECT

public:
    enum class Fit { Refused, Beginning, Complete };

    static constexpr int MaxLength = 8;

    explicit PlateRule(QObject *parent = nullptr);

    static Fit fit(const QString &text);
    static bool isComplete(const QString &text) { return fit(text) == Fit::Complete; }
    // Why the text is not the beginning of a plate, naming the first place that does not fit and what
    // it may hold ("第8位只能是D或F", "第8位不能是换行"); empty when it is one.
    static QString refusal(const QString &text);

    // The characters of the rule, in its order: the keyboard shows them.
    static const QString &provinces();      // 京津沪 ... 琼使领
    static const QString &letters();        // A to Z
    static const QString &digits();         // 1 to 9, then 0
    static const QString &lastCharacters(); // 挂学警港澳

    State validate(QString &input, int &pos) const override;
};

#endif // PLATERULE_H
