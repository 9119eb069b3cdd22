// A small builder of dBASE III tables for the DRENNO tests: the header as
// given (any header length, record length and count), distinct descriptor
// bytes, the terminator, the records and whatever follows them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Dbf {
    uint8_t version = 0x03;
    int fields = 2;
    int headerlength = -1; // -1: the usual 33 + 32 * fields
    int recordlength = 12;
    int64_t count = -1;    // -1: the number of records
    int descriptors = -1;  // descriptors actually present; -1: fields
    int terminator = 0x0D; // -1: the file ends before it
    std::string between;   // bytes after the terminator, before record 1
    std::vector<std::string> records;
    std::string tail = "\x1A";

    // A record of this table: deletion flag, byte 1, the text padded with blanks.
    std::string rec(const std::string &text, bool deleted = false) const {
        std::string r = std::string(1, deleted ? '*' : ' ') + "#" + text;
        r.resize(recordlength, ' ');
        return r;
    }
    Dbf &add(const std::string &text, bool deleted = false) {
        records.push_back(rec(text, deleted));
        return *this;
    }

    std::string header(int64_t withcount) const {
        int hl = headerlength >= 0 ? headerlength : 33 + 32 * fields;
        uint32_t n = (uint32_t)withcount;
        std::string h;
        h += (char)version;
        h += "\x7D\x0B\x1C"; // last update
        for (int i = 0; i < 4; i++)
            h += (char)(n >> (8 * i));
        h += (char)(hl & 0xff);
        h += (char)((hl >> 8) & 0xff);
        h += (char)(recordlength & 0xff);
        h += (char)((recordlength >> 8) & 0xff);
        for (int i = 12; i < 32; i++)
            h += (char)(0x40 + i); // the reserved part, kept as it is
        return h;
    }
    std::string descriptorbytes() const {
        std::string d;
        int n = descriptors >= 0 ? descriptors : fields;
        for (int f = 0; f < n; f++)
            for (int i = 0; i < 32; i++)
                d += (char)(f * 7 + i + 1);
        return d;
    }
    std::string bytes() const {
        std::string s = header(count >= 0 ? count : (int64_t)records.size()) + descriptorbytes();
        if (terminator < 0)
            return s;
        s += (char)terminator;
        s += between;
        for (const std::string &r : records)
            s += r;
        return s + tail;
    }
    // LOG.DBF once emptied: the header with a count of 0, the descriptors,
    // 0x0D and the padding.
    std::string emptied() const { return header(0) + descriptorbytes() + "\r" + between; }
};
