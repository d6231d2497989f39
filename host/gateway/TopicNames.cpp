/*
 * Checks the names that may become topic levels, joins them into the gateway's topics, and gets
 * the tag back out of a set topic. The joining functions test nothing, so names and prefix have to
 * pass checkName and checkPrefix beforehand. The tag topics build on value, while set, setFilter
 * and parseSet share one word for the last level, so that the topic, the subscription and the
 * parsing agree.
 */
#include "TopicNames.h"

#include <QStringList>

namespace {
const QLatin1String kSetLevel("set");

// What a character that cannot stand in a name is; empty for a printable one.
QString unprintable(uint code)
{
    // checkName joins surrogate pairs before it asks, so a surrogate seen here has no partner.
    // Which code points are unassigned depends on the Unicode tables of the Qt in use, so a very
    // recent emoji may be refused.
    switch (QChar::category(code)) {
    case QChar::Other_Control: return QStringLiteral("a control character");
    case QChar::Other_Format: return QStringLiteral("a format character (a direction mark or an invisible one)");
    case QChar::Other_Surrogate: return QStringLiteral("a lone surrogate");
    case QChar::Other_PrivateUse: return QStringLiteral("a private-use character");
    case QChar::Other_NotAssigned: return QStringLiteral("an unassigned character");
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return QStringLiteral("a line or paragraph separator");
    default: return QString();
    }
}
} // namespace

QString TopicNames::checkName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a name must not be empty");
    // Counted in UTF-16 units: an emoji beyond 16 bits takes two, so 50 of them fill the 100.
    if (name.size() > kMaxNameLength)
        return QStringLiteral("a name has at most %1 characters").arg(kMaxNameLength);
    if (name.startsWith(QLatin1Char('$')))
        return QStringLiteral("'%1' starts with '$', which is kept for system topics").arg(name);
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#'))
            return QStringLiteral("'%1' holds '%2', which MQTT topics reserve").arg(name, c);
    }
    // By code point, so that emoji (beyond 16 bits) count as the printable
    // characters they are, while direction marks and other invisible
    // format characters, which make a topic read other than it is, do not.
    for (int i = 0; i < name.size(); ++i) {
        uint code = name.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            // Without this step the low half would come up next and be refused as a lone
            // surrogate.
            ++i;
        }
        const QString what = unprintable(code);
        // The code is padded to four digits, as in U+0007; longer ones stay whole.
        if (!what.isEmpty())
            return QStringLiteral("the name holds %1 (U+%2)")
                .arg(what, QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return QString();
}

QString TopicNames::checkPrefix(const QString &prefix)
{
    if (prefix.size() > kMaxPrefixLength)
        return QStringLiteral("the prefix has at most %1 characters").arg(kMaxPrefixLength);
    // An empty prefix splits into one empty level, so it is refused here too.
    for (const QString &level : prefix.split(QLatin1Char('/'))) {
        if (level.isEmpty())
            return QStringLiteral("'%1' has an empty level (a leading, trailing or double '/')").arg(prefix);
        const QString problem = checkName(level);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString TopicNames::value(const QString &prefix, const QString &link, const QString &tag)
{
    return prefix + QLatin1Char('/') + link + QLatin1Char('/') + tag;
}

QString TopicNames::set(const QString &prefix, const QString &link, const QString &tag)
{
    return value(prefix, link, tag) + QLatin1Char('/') + kSetLevel;
}

QString TopicNames::result(const QString &prefix, const QString &link, const QString &tag)
{
    return value(prefix, link, tag) + QLatin1String("/result");
}

QString TopicNames::status(const QString &prefix, const QString &link, const QString &tag)
{
    return value(prefix, link, tag) + QLatin1String("/status");
}

QString TopicNames::linkState(const QString &prefix, const QString &link)
{
    // No checked tag name can collide with this level, since checkName refuses a leading '$'.
    return prefix + QLatin1Char('/') + link + QLatin1String("/$state");
}

QString TopicNames::setFilter(const QString &prefix, const QString &link)
{
    // The + matches exactly one level, so topics with further levels in the tag's place are not
    // delivered.
    return prefix + QLatin1Char('/') + link + QLatin1String("/+/") + kSetLevel;
}

QString TopicNames::gateway(const QString &prefix)
{
    return prefix + QLatin1String("/$gateway");
}

QString TopicNames::stats(const QString &prefix)
{
    return gateway(prefix) + QLatin1String("/stats");
}

bool TopicNames::parseSet(const QString &prefix, const QString &link, const QString &topic, QString *tag)
{
    const QString head = prefix + QLatin1Char('/') + link + QLatin1Char('/');
    const QString tail = QLatin1Char('/') + kSetLevel;
    // The length test keeps head and tail from sharing a slash: for prefix p and link l, the topic
    // p/l/set passes the first two tests but has 7 characters where 4 + 4 are needed. p/l//set has
    // 8 and gives an empty tag.
    if (!topic.startsWith(head) || !topic.endsWith(tail) || topic.size() < head.size() + tail.size())
        return false;
    const QString level = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    if (level.contains(QLatin1Char('/')))
        return false;
    *tag = level;
    return true;
}
