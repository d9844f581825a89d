// Base64 in the standard alphabet, as property lists' data elements hold it.
#pragma once

#include <string>

template <class CharT = char>
class base64
{
public:
    typedef CharT char_type;

    // Line-break policies for put: lf breaks after every 72 characters with a
    // line feed, noline never breaks.
    struct lf
    {
        enum { width = 72 };
        template <class OutIt>
        OutIt operator()(OutIt out) const { *out++ = char_type('\n'); return out; }
    };
    struct noline
    {
        enum { width = 0 };
        template <class OutIt>
        OutIt operator()(OutIt out) const { return out; }
    };

    // The bits of state as a stream's: input ended inside padding, malformed input.
    enum { endBit = 2, failBit = 4 };

    static constexpr char _base64Chars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // 0 to 63 for a character of the alphabet, -1 for "=", -2 for any other.
    static int _getCharType(int c)
    {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        if (c == '=') return -1;
        return -2;
    }

    // Encodes the bytes [first, last) through out; returns the output position.
    template <class InIt, class OutIt, class LineBreak = lf>
    OutIt put(InIt first, InIt last, OutIt out, int& state, LineBreak lineBreak = LineBreak()) const
    {
        int groups = 0;
        while (first != last) {
            unsigned b0 = static_cast<unsigned char>(*first++);
            if (first == last) {
                *out++ = char_type(_base64Chars[b0 >> 2]);
                *out++ = char_type(_base64Chars[(b0 & 0x03) << 4]);
                *out++ = char_type('=');
                *out++ = char_type('=');
                return out;
            }
            unsigned b1 = static_cast<unsigned char>(*first++);
            if (first == last) {
                *out++ = char_type(_base64Chars[b0 >> 2]);
                *out++ = char_type(_base64Chars[((b0 & 0x03) << 4) | (b1 >> 4)]);
                *out++ = char_type(_base64Chars[(b1 & 0x0F) << 2]);
                *out++ = char_type('=');
                return out;
            }
            unsigned b2 = static_cast<unsigned char>(*first++);
            *out++ = char_type(_base64Chars[b0 >> 2]);
            *out++ = char_type(_base64Chars[((b0 & 0x03) << 4) | (b1 >> 4)]);
            *out++ = char_type(_base64Chars[((b1 & 0x0F) << 2) | (b2 >> 6)]);
            *out++ = char_type(_base64Chars[b2 & 0x3F]);
            if (LineBreak::width != 0 && ++groups == LineBreak::width / 4) {
                out = lineBreak(out);
                groups = 0;
            }
        }
        return out;
    }

    // Decodes the characters [first, last) through out, skipping characters
    // outside the alphabet; returns the position where decoding stopped.  An
    // incomplete last group is dropped.
    template <class InIt, class OutIt>
    InIt get(InIt first, InIt last, OutIt out, int& state) const
    {
        int group[4];
        int filled = 0;
        while (first != last) {
            int type = _getCharType(static_cast<unsigned char>(*first));
            if (type == -2) {
                ++first;
                continue;
            }
            if (type == -1) {
                if (filled < 2) {
                    state |= failBit;
                    return first;
                }
                if (filled == 2) {
                    *out++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
                    ++first;
                    if (first == last)
                        state |= endBit;
                    else if (_getCharType(static_cast<unsigned char>(*first)) == -1)
                        ++first;
                    return first;
                }
                *out++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
                *out++ = static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2));
                return ++first;
            }
            group[filled++] = type;
            ++first;
            if (filled == 4) {
                *out++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
                *out++ = static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2));
                *out++ = static_cast<char>(((group[2] & 0x03) << 6) | group[3]);
                filled = 0;
            }
        }
        return first;
    }
};
