// The unit filter: random unit names (braced or not, with pattern characters
// or plain) against random unit lists, through the read slot with retries.
// Every request is answered exactly once; a refused unit never reaches the
// link; for plain names the decision is the one the rule gives: admitted when
// the list is empty or holds the braced name followed by nothing but digits.
#include <QSharedPointer>

#include "DrvStatus.h"
#include "FuzzInput.h"
#include "FuzzProbe.h"
#include "FuzzTarget.h"

namespace {
constexpr int kMostEntries = 8;

// The request goes no further than ExecuteRequest, which answers from a script.
class FilterProbe : public FuzzProbe
{
public:
    FilterProbe()
    {
        no_link_ = false;
        QObject::connect(this, &DrvInterface::SigResponse, this,
                         [this](const QString &, const QString &, const QByteArray &, int status) {
                             ++responses;
                             response_status = status;
                         });
    }

    void ExecuteRequest(int, const QString &, int, int, QByteArray &, int, int, int) override
    {
        last_status_ = executed < outcomes.size() ? outcomes.at(executed) : Command_Timeout;
        ++executed;
    }

    QList<int> outcomes;
    int executed = 0;
    int responses = 0;
    int response_status = -1;
};

QString plainText(FuzzInput &in)
{
    static const char kPlain[] = "abcXYZ019_ -";
    QString text;
    for (int n = in.below(6); n > 0; --n)
        text.append(QLatin1Char(kPlain[in.below(int(sizeof kPlain) - 1)]));
    return text;
}

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

bool braced(const QString &unit)
{
    return unit.size() >= 3 && unit.startsWith(QLatin1Char('{')) && unit.endsWith(QLatin1Char('}'))
           && unit.indexOf(QLatin1Char('}')) == unit.size() - 1;
}

// The rule for a braced name without pattern characters, by plain string work.
bool plainAdmits(const QString &unit, const QStringList *list)
{
    if (!list || list->isEmpty())
        return true;
    for (const QString &entry : *list) {
        if (!entry.startsWith(unit))
            continue;
        bool digits = true;
        for (const QChar ch : entry.mid(unit.size()))
            digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (digits)
            return true;
    }
    return false;
}

QString entryFor(FuzzInput &in, const QString &unit)
{
    switch (in.below(4)) {
    case 0: return unit + QString::number(in.take<uint16_t>());
    case 1: return unit + plainText(in);
    case 2: return latin1(in.chunk());
    default: return unit;
    }
}
} // namespace

int fuzzUnitFilter(const uint8_t *bytes, size_t size)
{
    static FilterProbe driver;
    FuzzInput in(bytes, size);
    const bool plain = in.flag();
    QString unit = plain ? QLatin1Char('{') + plainText(in) + QLatin1Char('}') : latin1(in.chunk());
    driver.retry_count_ = in.below(4) - 1;
    driver.outcomes.clear();
    for (int i = 0; i < 4; ++i)
        driver.outcomes.append(in.flag() ? Status_Ok : Protocol_Invalid_Checksum);
    QStringList list;
    const bool has_list = in.flag();
    for (int n = in.below(kMostEntries); n > 0; --n)
        list.append(entryFor(in, unit));
    driver.unit_list_ = has_list ? &list : nullptr;

    driver.executed = 0;
    driver.responses = 0;
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    driver.SlotGetValuesByteArray(unit, QStringLiteral("link"), 1, addr);
    driver.unit_list_ = nullptr;

    FUZZ_CHECK(driver.responses == 1);
    const bool refused = driver.response_status == Unit_Not_Listed;
    if (refused)
        FUZZ_CHECK(driver.executed == 0 && braced(unit));
    if (plain && braced(unit))
        FUZZ_CHECK(refused != plainAdmits(unit, has_list ? &list : nullptr));
    if (!refused) {
        // Attempts until the first success, at most retries + 1 of them (a
        // negative count means no retries).
        const int retries = driver.retry_count_ < 0 ? 0 : driver.retry_count_;
        int attempts = 0;
        while (attempts <= retries
               && (attempts == 0 || driver.outcomes.value(attempts - 1) != Status_Ok))
            ++attempts;
        FUZZ_CHECK(driver.executed == attempts);
    }
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzUnitFilter)
