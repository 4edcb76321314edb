// printf-style formatting for signal handlers (see SafeFormat.h).
#include "diagnostics/SafeFormat.h"

namespace diagnostics {
namespace {

// Bounded writer over the caller's buffer: characters past capacity - 1 are dropped without error,
// keeping one byte free for the terminator that Finish writes.
class Output {
public:
    Output(char* out, size_t capacity) : m_out(out), m_capacity(capacity) {}

    void Put(char c)
    {
        // Strict less-than reserves the last byte: with capacity 4 at most 3 characters land, and
        // with capacity 0 nothing is written at all.
        if (m_used + 1 < m_capacity)
            m_out[m_used++] = c;
    }
    void Repeat(char c, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            Put(c);
    }
    size_t Finish()
    {
        // With capacity 0 no terminator is stored; otherwise m_used is at most capacity - 1, so
        // the index is in range.
        if (m_capacity > 0)
            m_out[m_used] = '\0';
        // The count leaves out the terminator and every character that was cut.
        return m_used;
    }

private:
    char* m_out;
    size_t m_capacity;
    size_t m_used = 0;
};

// Parsed flags, width and precision of one conversion; the precision is applied only by %s.
struct Spec {
    bool left = false;
    bool zero = false;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
};

// Writes body (length n) in a field of spec.width; zero padding goes after a sign.
void PutField(Output& out, const Spec& spec, const char* body, size_t n, bool numeric)
{
    // For width 5 and body "-42" (n 3) pad is 2; a body longer than the width gets no padding and
    // is never shortened here.
    size_t pad = spec.width > n ? spec.width - n : 0;
    // Left alignment wins over the '0' flag: the padding becomes spaces after the body.
    if (spec.left) {
        for (size_t i = 0; i < n; ++i)
            out.Put(body[i]);
        out.Repeat(' ', pad);
        return;
    }
    if (numeric && spec.zero) {
        size_t i = 0;
        // With width 5 and "-42" the output is "-0042": the sign first, then the zeros, then the
        // digits.
        if (n > 0 && body[0] == '-') {
            out.Put('-');
            i = 1;
        }
        out.Repeat('0', pad);
        for (; i < n; ++i)
            out.Put(body[i]);
        return;
    }
    out.Repeat(' ', pad);
    for (size_t i = 0; i < n; ++i)
        out.Put(body[i]);
}

// Digits of v in base 10 or 16 at the end of buffer[24]; returns the first.
char* Digits(uint64_t v, unsigned base, bool upper, char* end)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // do/while so that 0 still yields the single digit "0"; digits come out least significant
    // first, moving back from end.
    do {
        *--p = digits[v % base];
        v /= base;
    } while (v != 0);
    return p;
}

} // namespace

// Walks the format once, copying plain characters and taking the arguments in order, one per
// conversion.
size_t SafeFormatArgs(char* outBuffer, size_t capacity, const char* format, const SafeArg* args, size_t count)
{
    Output out(outBuffer, capacity);
    size_t next = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            out.Put(*f);
            continue;
        }
        // Steps past '%'; if the format ended there, the loops below see '\0' and the conversion
        // test stops the walk.
        ++f;
        if (*f == '%') {
            out.Put('%');
            continue;
        }
        Spec spec;
        // Flags may repeat and mix in any order, e.g. "-0" or "00".
        for (;; ++f) {
            if (*f == '-')
                spec.left = true;
            else if (*f == '0')
                spec.zero = true;
            else
                break;
        }
        // Width "12" builds 1, then 12; the precision after '.' is parsed the same way, and a bare
        // '.' means precision 0.
        while (*f >= '0' && *f <= '9')
            spec.width = spec.width * 10 + static_cast<size_t>(*f++ - '0');
        if (*f == '.') {
            spec.hasPrecision = true;
            ++f;
            while (*f >= '0' && *f <= '9')
                spec.precision = spec.precision * 10 + static_cast<size_t>(*f++ - '0');
        }
        // Length modifiers say nothing the argument does not know already.
        while (*f == 'h' || *f == 'l' || *f == 'z' || *f == 'j' || *f == 't')
            ++f;
        // Each test runs only if the one before matched, so the reads never pass the terminator.
        if (f[0] == 'I' && f[1] == '6' && f[2] == '4')
            f += 3;
        const char conversion = *f;
        // A format that ends inside a specification stops the output there; the partial
        // specification is not written.
        if (conversion == '\0')
            break;
        // Conversions beyond count get no argument and print "?" instead of reading past args.
        const SafeArg* arg = next < count ? &args[next++] : nullptr;

        // Room for the 20 decimal digits of the largest uint64_t plus a sign.
        char buffer[24];
        char* end = buffer + sizeof buffer;
        switch (conversion) {
        case 's': {
            if (arg == nullptr || arg->kind != SafeArg::Kind::Text) {
                PutField(out, spec, "?", 1, false);
                break;
            }
            const char* text = arg->text != nullptr ? arg->text : "(null)";
            size_t n = 0;
            // With a precision the scan stops at that many bytes, so "%.3s" of "abcdef" writes
            // "abc".
            while (text[n] != '\0' && (!spec.hasPrecision || n < spec.precision))
                ++n;
            PutField(out, spec, text, n, false);
            break;
        }
        case 'c': {
            if (arg == nullptr || arg->kind == SafeArg::Kind::Text) {
                PutField(out, spec, "?", 1, false);
                break;
            }
            // A number is cut to its low byte: 321 prints as 'A', since 321 - 256 = 65.
            char c = static_cast<char>(arg->kind == SafeArg::Kind::Signed ? arg->s : static_cast<int64_t>(arg->u));
            PutField(out, spec, &c, 1, false);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            if (arg == nullptr || arg->kind == SafeArg::Kind::Text) {
                PutField(out, spec, "?", 1, false);
                break;
            }
            bool negative = false;
            uint64_t magnitude = arg->u;
            if (arg->kind == SafeArg::Kind::Signed) {
                if ((conversion == 'd' || conversion == 'i') && arg->s < 0) {
                    negative = true;
                    // Negating in unsigned arithmetic also covers INT64_MIN, giving
                    // 9223372036854775808 with no signed overflow.
                    magnitude = 0 - static_cast<uint64_t>(arg->s);
                } else {
                    // For %u, %x and %X a negative value shows its two's complement bits: -1 with
                    // %x prints ffffffffffffffff.
                    magnitude = static_cast<uint64_t>(arg->s);
                }
            }
            bool hex = conversion == 'x' || conversion == 'X';
            char* p = Digits(magnitude, hex ? 16 : 10, conversion == 'X', end);
            if (negative)
                *--p = '-';
            // numeric is true only here, so zero padding applies to numbers while strings and
            // characters get spaces.
            PutField(out, spec, p, static_cast<size_t>(end - p), true);
            break;
        }
        default:
            // Unknown conversions are written as they stand.
            out.Put('%');
            // Flags and width are dropped: "%5q" comes out as "%q".
            out.Put(conversion);
            break;
        }
    }
    return out.Finish();
}

} // namespace diagnostics
