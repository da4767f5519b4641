/*
 * Holds the plate rule to one answer wherever it is used: as a plain function on a text, as the
 * validator of a line edit, and as the hint that says why a text is refused. The tables give whole
 * texts with the expected fit or hint, and the field tests then bring such texts in by keys and by
 * paste. Throughout, the validator may only report and must leave the text as it came, so that the
 * hint can speak about what was really entered.
 */
#include "PlateRule.h"
#include "stationtestutil.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

// QTest keeps table values by their meta type, so the fit column and its QFETCH need this.
Q_DECLARE_METATYPE(PlateRule::Fit)

// The one plate rule: the field's validator, the keyboard's alphabet and the bind's test.
class TestPlateRule : public QObject
{
    Q_OBJECT

private slots:
    void plates_data();
    void plates();
    void refusal_data();
    void refusal();
    void alphabet();
    void typedInTheField_data();
    void typedInTheField();
    void pastedInTheField_data();
    void pastedInTheField();
};

void TestPlateRule::plates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PlateRule::Fit>("fit");
    const auto complete = PlateRule::Fit::Complete;
    const auto beginning = PlateRule::Fit::Beginning;
    const auto refused = PlateRule::Fit::Refused;
    QTest::newRow("ordinary") << "京A12345" << complete;
    QTest::newRow("letters inside") << "沪BX7Y9Z" << complete;
    QTest::newRow("letter last") << "粤B1234X" << complete;
    QTest::newRow("trailer 挂") << "鲁Q1234挂" << complete;
    QTest::newRow("learner 学") << "粤B1234学" << complete;
    QTest::newRow("police 警") << "京A1234警" << complete;
    QTest::newRow("Hong Kong 港") << "粤Z1234港" << complete;
    QTest::newRow("Macao 澳") << "粤Z1234澳" << complete;
    QTest::newRow("embassy 使") << "使A12345" << complete;
    QTest::newRow("consulate 领") << "领A12345" << complete;
    // A letter may stand in the province's place.
    QTest::newRow("letter first") << "WJ12345" << complete;
    QTest::newRow("small new-energy") << "京AD12345" << complete;
    // The fourth place may be a letter too, followed by four digits instead of five.
    QTest::newRow("small new-energy, letter fourth") << "粤BDA1234" << complete;
    QTest::newRow("small new-energy, F") << "苏EF12345" << complete;
    QTest::newRow("small new-energy, K") << "浙AK0000" + QString(QLatin1Char('1')) << complete;
    // 京A12345 is complete by itself, and a D or F in the eighth place keeps it complete.
    QTest::newRow("large new-energy D") << "京A12345D" << complete;
    QTest::newRow("large new-energy F") << "川A00000F" << complete;
    QTest::newRow("empty") << "" << beginning;
    QTest::newRow("province") << "京" << beginning;
    QTest::newRow("letter only") << "B" << beginning;
    QTest::newRow("beginning") << "京A12" << beginning;
    QTest::newRow("small new-energy, unfinished") << "京AD123" << beginning;
    // Seven characters already make an ordinary plate, so this is Complete and not Beginning,
    // although 京AD12345 may still follow.
    QTest::newRow("ordinary that may grow into a small new-energy plate") << "京AD1234" << complete;
    QTest::newRow("lower case") << "京a12345" << refused;
    QTest::newRow("lower case later") << "京A1234b" << refused;
    // The whole text counts: seven good characters do not excuse a line end after them.
    QTest::newRow("trailing line feed") << "京A12345\n" << refused;
    QTest::newRow("trailing carriage return") << "京A12345\r\n" << refused;
    QTest::newRow("trailing space") << "京A12345 " << refused;
    QTest::newRow("leading space") << " 京A12345" << refused;
    QTest::newRow("space inside") << "京A 12345" << refused;
    QTest::newRow("nine characters") << "京AD123456" << refused;
    QTest::newRow("digit second") << "京112345" << refused;
    // 京A1B345 would pass as an ordinary plate; it is the eighth character that has no form to
    // belong to.
    QTest::newRow("letters in the large plate's digits") << "京A1B345D" << refused;
    QTest::newRow("large plate, wrong last letter") << "京A12345E" << refused;
    QTest::newRow("small plate, letter in the digits") << "京AD1234A" << refused;
    QTest::newRow("small plate, third letter not allowed") << "京AL12345" << refused;
    // 挂 closes a plate in the seventh place only; here it is the eighth character.
    QTest::newRow("8 characters ending 挂") << "鲁Q12345挂" << refused;
    QTest::newRow("挂 too early") << "鲁Q挂1234" << refused;
    QTest::newRow("not a province") << "中A12345" << refused;
    // Full-width letters and digits look alike on screen but are other characters than the ASCII
    // ones.
    QTest::newRow("wide letter") << "京Ａ12345" << refused;
    QTest::newRow("wide digit") << "京A１2345" << refused;
}

void TestPlateRule::plates()
{
    QFETCH(QString, text);
    QFETCH(PlateRule::Fit, fit);
    QCOMPARE(PlateRule::fit(text), fit);
    QCOMPARE(PlateRule::isComplete(text), fit == PlateRule::Fit::Complete);
    // As a validator the same rule speaks QValidator's words, but never refuses what was typed.
    PlateRule rule;
    QString input = text;
    int pos = text.size();
    // Beginning and Refused both become Intermediate. With Invalid a QLineEdit would drop the key,
    // and the operator would not see what was refused.
    const QValidator::State expected =
        fit == PlateRule::Fit::Complete ? QValidator::Acceptable : QValidator::Intermediate;
    QCOMPARE(rule.validate(input, pos), expected);
    // validate() gets the text by reference and could rewrite it; it must not.
    QCOMPARE(input, text);
    // An empty hint means not refused, which is less than complete: 京A12 has no hint either.
    QCOMPARE(PlateRule::refusal(text).isEmpty(), fit != PlateRule::Fit::Refused);
}

void TestPlateRule::refusal_data()
{
    QTest::addColumn<QString>("text");
    // Places are counted from 1, and the hint speaks of the first one that does not fit.
    QTest::addColumn<QString>("hint");
    // What the place may hold, as the operator can type it.
    QTest::newRow("lower case third") << "京Ab"
                                      << "第3位只能是大写字母或数字";
    QTest::newRow("digit second") << "京1"
                                  << "第2位只能是字母";
    QTest::newRow("unknown character") << "中"
                                       << "第1位只能是省份简称或字母";
    // The third character 1 rules out the small new-energy form, so only D or F can follow seven
    // characters.
    QTest::newRow("eighth after a large plate's digits") << "京A123456"
                                                         << "第8位只能是D或F";
    // Here the third character D leads to the small new-energy form, so the eighth place takes a
    // digit.
    QTest::newRow("eighth of a small new-energy plate") << "京AD1234X"
                                                        << "第8位只能是数字";
    QTest::newRow("seventh") << "京A1234中"
                             << "第7位只能是字母、数字或挂学警港澳";
    // What cannot be seen is named.
    QTest::newRow("line feed") << "京A12345\n"
                               << "第8位不能是换行";
    QTest::newRow("space") << "京A 1"
                           << "第3位不能是空格";
    // With B among the digits neither eight-character form fits, so the hint gives the length of 7
    // instead of naming what the eighth place may hold.
    QTest::newRow("letter in the large plate's digits") << "京A1B345D"
                                                        << "该车牌号只有7位";
    QTest::newRow("too long") << "京AD123456"
                              << "车牌号最多8位";
}

void TestPlateRule::refusal()
{
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QCOMPARE(PlateRule::refusal(text), hint);
    PlateRule rule;
    QString input = text;
    // The cursor is at the start here and at the end in plates(); the verdict is the same.
    int pos = 0;
    QCOMPARE(rule.validate(input, pos), QValidator::Intermediate);
    QCOMPARE(input, text);
}

void TestPlateRule::alphabet()
{
    // The 33 include 使 and 领, which stand at the end.
    QCOMPARE(PlateRule::provinces().size(), 33);
    QVERIFY(PlateRule::provinces().startsWith(QStringLiteral("京津沪渝")));
    QVERIFY(PlateRule::provinces().endsWith(QStringLiteral("琼使领")));
    QCOMPARE(PlateRule::letters().size(), 26);
    // The order is checked as well: 0 comes after 9.
    QCOMPARE(PlateRule::digits(), QStringLiteral("1234567890"));
    QCOMPARE(PlateRule::lastCharacters(), QStringLiteral("挂学警港澳"));
    // Every character the keyboard offers fits somewhere in a plate the rule takes.
    for (const QChar c : PlateRule::provinces())
        QVERIFY2(PlateRule::isComplete(QString(c) + QStringLiteral("A12345")), qPrintable(QString(c)));
    for (const QChar c : PlateRule::lastCharacters())
        QVERIFY2(PlateRule::isComplete(QStringLiteral("京A1234") + c), qPrintable(QString(c)));
}

void TestPlateRule::typedInTheField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    QTest::newRow("large new-energy") << "京A12345D"
                                      << "";
    QTest::newRow("small new-energy") << "京AD12345"
                                      << "";
    QTest::newRow("lower case") << "京Ab1234"
                                << "第3位只能是大写字母或数字";
    // A lower-case letter is told 大写字母, while a digit in the same place is told just 字母.
    QTest::newRow("lower case second, then digits") << "京b12345"
                                                    << "第2位只能是大写字母";
    QTest::newRow("eighth digit of a 7-character plate") << "京A123456"
                                                         << "第8位只能是D或F";
    QTest::newRow("ninth character") << "京AD123456"
                                     << "车牌号最多8位";
    QTest::newRow("space at the end") << "京A12345 "
                                      << "第8位不能是空格";
}

// Typed key by key into a real field: every key stays, so the text the bind takes is exactly the
// one typed (京A123456 is not cut to 京A12345, another vehicle), and the rule says why it cannot be bound.
void TestPlateRule::typedInTheField()
{
    QFETCH(QString, typed);
    QFETCH(QString, hint);
    QLineEdit field;
    PlateRule rule;
    field.setValidator(&rule);
    // QLineEdit emits this when its validator turns input down, so a count of 0 shows that no key
    // was lost.
    QSignalSpy rejected(&field, &QLineEdit::inputRejected);
    typeText(&field, typed);
    QCOMPARE(field.text(), typed);
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(PlateRule::refusal(field.text()), hint);
    // Holds because each row is either complete or refused; a mere beginning would have no hint
    // and still not be acceptable.
    QCOMPARE(field.hasAcceptableInput(), hint.isEmpty());
    field.clear();
    // The Latin letters the way QTest types them.
    const QString latin = typed.mid(1);
    // QTest::keyClicks goes through Latin-1, which has no province characters, so the first one is
    // inserted as text.
    field.insert(typed.left(1));
    QTest::keyClicks(&field, latin);
    QCOMPARE(field.text(), typed);
}

void TestPlateRule::pastedInTheField_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("hint");
    QTest::newRow("plate") << "京A12345D"
                           << "";
    QTest::newRow("line feed after the plate") << "京A12345\n"
                                               << "第8位不能是换行";
    QTest::newRow("space after the plate") << "京A12345 "
                                           << "第8位不能是空格";
    QTest::newRow("lower case") << "京b12345"
                                << "第2位只能是大写字母";
}

// A paste stays whole, whatever it holds, and the rule says why it cannot be bound.
void TestPlateRule::pastedInTheField()
{
    QFETCH(QString, pasted);
    QFETCH(QString, hint);
    QLineEdit field;
    PlateRule rule;
    field.setValidator(&rule);
    QSignalSpy rejected(&field, &QLineEdit::inputRejected);
    QApplication::clipboard()->setText(pasted);
    // Reading the clipboard back first keeps a failing clipboard apart from a field that changes
    // the text.
    QCOMPARE(QApplication::clipboard()->text(), pasted);
    field.paste();
    QCOMPARE(field.text(), pasted);
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(PlateRule::refusal(field.text()), hint);
}

// The line edit and the clipboard need a QApplication, unlike a test with a guiless main.
QTEST_MAIN(TestPlateRule)
#include "tst_platerule.moc"
