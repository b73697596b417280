// SPDX-License-Identifier: MIT

// Sizes as the information lines show them.
#include <QLocale>
#include <QTest>
#include <cstdint>
#include <limits>

#include "report/SizeText.h"
#include "tests/window/WindowSupport.h"

namespace calvaro::window {
namespace {

// Checks the text that report::SizeText and report::DataSizeText make of a byte count, as digits
// grouped in threes and as one scaled figure with its unit. Qt Test runs each data-driven slot
// once per row of the function with the same name plus "_data", so column names and types must
// match the QFETCH lines. The last slot takes no rows: it changes the process-wide default locale
// and has to put it back.
class SizeTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void groupsOfThree_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    const QLocale comma(QLocale::English, QLocale::UnitedStates);
    const QLocale fullStop(QLocale::Italian, QLocale::Italy);
    QTest::newRow("zero is a digit") << qint64{0} << comma << "0";
    QTest::newRow("one digit") << qint64{7} << comma << "7";
    QTest::newRow("three digits, no separator")
        << qint64{999} << comma << "999";
    QTest::newRow("first separator at 1000")
        << qint64{1000} << comma << "1,000";
    QTest::newRow("comma locale") << qint64{1234567} << comma << "1,234,567";
    QTest::newRow("full-stop locale")
        << qint64{1234567} << fullStop << "1.234.567";
    QTest::newRow("German full stop")
        << qint64{1234567} << QLocale(QLocale::German, QLocale::Germany)
        << "1.234.567";
    // Locales that group by two after the first three still show threes.
    QTest::newRow("Indian locale in threes")
        << qint64{1234567} << QLocale(QLocale::English, QLocale::India)
        << "1,234,567";
    // The C locale omits separators in toString, but names ',' as its own.
    QTest::newRow("C locale") << qint64{1234567} << QLocale::c() << "1,234,567";
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds, so a narrowed count would
    // lose its value here.
    QTest::newRow("2 GiB, past signed 32 bits")
        << qint64{2147483648} << comma << "2,147,483,648";
    // Past unsigned 32 bits too: cut to 32 bits, 5368709120 would become 1073741824.
    QTest::newRow("5 GiB") << qint64{5368709120} << fullStop << "5.368.709.120";
    QTest::newRow("largest size")
        << qint64{std::numeric_limits<std::int64_t>::max()} << comma
        << "9,223,372,036,854,775,807";
  }
  void groupsOfThree() {
    QFETCH(qint64, bytes);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(report::SizeText(bytes, locale), expected);
  }

  // The progress's sizes: one decimal in the unit that fits, the locale's
  // decimal separator.
  void dataSizes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The 64-bit type matters in the rows below: 4 * kGiB is 2^32, which would overflow a 32-bit
    // int.
    constexpr qint64 kGiB = qint64{1} << 30;
    // 1.2 * 2^30 is 1288490188.8, so this is the first whole byte count at or above 1.2 GiB.
    QTest::newRow("1.2 GiB, Italian")
        << qint64{1288490189} << italian << QStringLiteral("1,2 GiB");
    // Below 1024 the count is shown whole, with no decimal.
    QTest::newRow("zero") << qint64{0} << italian << "0 Bytes";
    QTest::newRow("1023 bytes") << qint64{1023} << italian << "1023 Bytes";
    QTest::newRow("1 KiB") << qint64{1024} << italian << "1,0 KiB";
    QTest::newRow("4 GiB, Italian") << 4 * kGiB << italian << "4,0 GiB";
    QTest::newRow("4 GiB, English") << 4 * kGiB << english << "4.0 GiB";
    // Rounded up in its own unit, not carried to the next.
    QTest::newRow("just under 1 MiB")
        << qint64{1048575} << italian << "1.024,0 KiB";
    QTest::newRow("1 MiB") << qint64{1048576} << italian << "1,0 MiB";
    QTest::newRow("5 TiB") << 5120 * kGiB << italian << "5,0 TiB";
  }
  void dataSizes() {
    QFETCH(qint64, bytes);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(report::DataSizeText(bytes, locale), expected);
  }

  void defaultIsTheUserLocale() {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const QString text = report::SizeText(1234567);
    // Restored before the comparison, because QCOMPARE returns from the function on failure and
    // would leave the Italian default to whatever runs next in this process.
    QLocale::setDefault(saved);
    QCOMPARE(text, QStringLiteral("1.234.567"));
  }
};

CALVARO_WINDOW_TEST(SizeTextTest);

}  // namespace
}  // namespace calvaro::window

#include "SizeTextTest.moc"
