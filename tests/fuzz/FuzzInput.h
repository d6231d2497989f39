#ifndef FUZZINPUT_H
#define FUZZINPUT_H

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Takes typed values from the front of a fuzzer's input. Past the end every
// value is 0, so each input, however short, decodes to one well-defined case.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return pos_ >= size_; }
    size_t remaining() const { return atEnd() ? 0 : size_ - pos_; }

    template <typename T>
    T take()
    {
        T value{};
        const size_t n = remaining() < sizeof value ? remaining() : sizeof value;
        if (n > 0)
            std::memcpy(&value, data_ + pos_, n);
        pos_ += sizeof value;
        return value;
    }

    bool flag() { return take<uint8_t>() & 1; }
    // A value 0 .. bound - 1 (bound > 0).
    int below(int bound) { return int(take<uint8_t>() % unsigned(bound)); }

    // An int that is small most of the time and an edge value now and then.
    int number()
    {
        static const int kEdges[] = {0, 1, -1, 7, 8, 9, 200, 255, 256, 8999, 9000, 65535, 65536,
                                     0x7FFFFFFF, int(0x80000000u), 0x20000000, -9000};
        const uint8_t how = take<uint8_t>();
        if (how < 0x40)
            return kEdges[how % (sizeof kEdges / sizeof kEdges[0])];
        if (how < 0x80)
            return take<int32_t>();
        return take<int16_t>();
    }

    // n bytes (fewer when the input runs out).
    QByteArray bytes(size_t n)
    {
        const size_t k = n < remaining() ? n : remaining();
        QByteArray out(reinterpret_cast<const char *>(data_ + pos_), int(k));
        pos_ += k;
        return out;
    }
    // A length byte, then that many bytes.
    QByteArray chunk() { return bytes(take<uint8_t>()); }
    QByteArray rest() { return bytes(remaining()); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

#endif // FUZZINPUT_H
