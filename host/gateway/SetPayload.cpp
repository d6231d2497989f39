#include "SetPayload.h"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <mosquitto.h>

namespace {
using Json = nlohmann::json;

// What a payload holds, as the JSON reader saw it: numbers keep the text
// they were written as (so that 4.9999999999999999 is not 5), and an
// object keeps every key it was given, duplicates after unescaping too.
struct Node
{
    enum Type { Null, Flag, Number, String, Array, Object };
    Type type = Null;
    bool flag = false;
    std::string text;
    std::vector<std::pair<std::string, Node>> members;   // an object's
    std::vector<Node> items;                               // an array's
};

class TreeReader : public nlohmann::json_sax<Json>
{
public:
    Node root;

    bool null() override { return add(Node()); }
    bool boolean(bool value) override
    {
        Node node;
        node.type = Node::Flag;
        node.flag = value;
        return add(std::move(node));
    }
    bool number_integer(number_integer_t value) override { return number(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(std::to_string(value)); }
    bool number_float(number_float_t, const string_t &text) override { return number(text); }
    bool string(string_t &value) override
    {
        Node node;
        node.type = Node::String;
        node.text = value;
        return add(std::move(node));
    }
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return open(Node::Object); }
    bool key(string_t &value) override
    {
        key_ = value;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool number(const std::string &text)
    {
        Node node;
        node.type = Node::Number;
        node.text = text;
        return add(std::move(node));
    }
    bool open(Node::Type type)
    {
        // Deeper than an array in an object in the payload's own brackets is
        // no value: not read on (nor torn down level by level).
        if (open_.size() >= kMostDepth)
            return false;
        Node node;
        node.type = type;
        if (!add(std::move(node)))
            return false;
        Node &parent = open_.empty() ? root : *open_.back();
        Node *added = &root;
        if (!open_.empty())
            added = parent.type == Node::Array ? &parent.items.back() : &parent.members.back().second;
        open_.push_back(added);
        return true;
    }
    bool close()
    {
        open_.pop_back();
        return true;
    }
    bool add(Node &&node)
    {
        if (open_.empty()) {
            root = std::move(node);
            return true;
        }
        Node &parent = *open_.back();
        if (parent.type == Node::Array)
            parent.items.push_back(std::move(node));
        else
            parent.members.emplace_back(key_, std::move(node));
        return true;
    }

    static constexpr size_t kMostDepth = 4;

    std::vector<Node *> open_;   // pointers stay valid: only the innermost grows
    std::string key_;
};

bool fromScalar(const Node &node, SetValue *value, QString *error)
{
    switch (node.type) {
    case Node::Number:
        value->kind = SetValue::Number;
        value->text = QString::fromStdString(node.text);
        return true;
    case Node::Flag:
        value->kind = SetValue::Flag;
        value->flag = node.flag;
        return true;
    case Node::String:
        value->kind = SetValue::Text;
        value->text = QString::fromStdString(node.text).trimmed();
        return true;
    default:
        *error = QStringLiteral("a value is a number, true, false or a string");
        return false;
    }
}

// An array of scalars, as many as a tag of several elements takes.
bool fromArray(const Node &node, SetValue *value, QString *error)
{
    value->kind = SetValue::List;
    value->items.clear();
    value->items.reserve(node.items.size());
    for (const Node &item : node.items) {
        SetValue scalar;
        if (!fromScalar(item, &scalar, error))
            return false;
        value->items.push_back(std::move(scalar));
    }
    return true;
}

bool fromValue(const Node &node, SetValue *value, QString *error)
{
    return node.type == Node::Array ? fromArray(node, value, error) : fromScalar(node, value, error);
}

// An object holds one key, "value", once (a writer that sent two values
// did not say which one it meant), with a value that is no object.
bool fromNode(const Node &node, SetValue *value, QString *error)
{
    if (node.type != Node::Object)
        return fromValue(node, value, error);
    if (node.members.size() != 1 || node.members.front().first != "value"
        || node.members.front().second.type == Node::Object) {
        *error = QStringLiteral("an object must hold exactly one key, \"value\"");
        return false;
    }
    return fromValue(node.members.front().second, value, error);
}

bool hasControlCharacters(const QByteArray &payload)
{
    for (const char c : payload) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}
} // namespace

bool SetValue::parse(const QByteArray &payload, SetValue *value, QString *error, int max_bytes)
{
    if (payload.size() > max_bytes) {
        *error = QStringLiteral("the payload has %1 bytes, more than the %2 a value may have")
                     .arg(payload.size()).arg(max_bytes);
        return false;
    }
    // Blanks around the value (a line end from a shell) do not count.
    const QByteArray text = payload.trimmed();
    if (mosquitto_validate_utf8(text.constData(), int(text.size())) != MOSQ_ERR_SUCCESS || hasControlCharacters(text)) {
        *error = QStringLiteral("the payload is not text (UTF-8 without control characters)");
        return false;
    }
    if (text.isEmpty()) {
        *error = QStringLiteral("the payload is empty");
        return false;
    }
    // In brackets, so that "1,2" reads as two values rather than as text.
    const QByteArray wrapped = '[' + text + ']';
    TreeReader reader;
    if (Json::sax_parse(wrapped.constData(), wrapped.constData() + wrapped.size(), &reader)
        && reader.root.type == Node::Array) {
        if (reader.root.items.size() != 1) {
            *error = QStringLiteral("the payload holds more than one value");
            return false;
        }
        return fromNode(reader.root.items.front(), value, error);
    }
    value->kind = Text;
    value->text = QString::fromUtf8(text);
    return true;
}
