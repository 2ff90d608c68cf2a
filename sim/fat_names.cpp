// Short names and listing order of the card's folders. See fat_names.h.
#include "sim/fat_names.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace sim::fat {
namespace {

// Characters a short name holds besides letters and digits.
bool shortNameChar(unsigned char c) {
    // Lower case letters are refused; convert raises them before asking.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    static const char kSpecial[] = "$%'-_@~`!(){}^#&";
    for (const char* p = kSpecial; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The short form of a name before it is made unique; Namer::give decides whether it can stand as
// it is or needs a numbered tail.
struct Basis {
    std::string base, ext; // upper case, only short-name characters
    bool fits = true;      // nothing dropped, replaced or cut: the name is its own short name
};

// Converts one part (base or extension); a UTF-8 sequence counts as one character.
std::string convert(const std::string& part, size_t keep, bool* fits) {
    std::string out;
    for (size_t i = 0; i < part.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        // Spaces and inner periods vanish without taking up a place, but the name then needs a
        // tail.
        if (c == ' ' || c == '.') {
            *fits = false;
            continue;
        }
        // The continuation bytes (10xxxxxx) are skipped, so a two-byte letter yields one "_" and
        // not two.
        if (c >= 0x80) {
            while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) ++i;
            c = '_';
            *fits = false;
        } else {
            // Raising the case does not clear fits: "song" becomes "SONG" and needs no tail.
            c = upper(c);
            if (!shortNameChar(c)) {
                c = '_';
                *fits = false;
            }
        }
        // The loop runs on past the limit without adding anything; the first surplus character
        // clears fits.
        if (out.size() < keep) out += char(c);
        else *fits = false;
    }
    return out;
}

Basis basisOf(const std::string& name) {
    Basis b;
    // Leading periods do not start an extension: ".mp3" has the base "MP3" and no extension. A
    // name of periods only leaves an empty body.
    size_t start = name.find_first_not_of('.');
    if (start == std::string::npos) start = name.size();
    if (start != 0) b.fits = false;
    const std::string body = name.substr(start);
    // The last period splits the name: "a.b.mp3" gives the base "AB" and the extension "MP3", with
    // fits cleared by the inner period.
    const size_t dot = body.rfind('.');
    const std::string base = dot == std::string::npos ? body : body.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : body.substr(dot + 1);
    if (dot != std::string::npos && ext.empty()) b.fits = false; // a trailing period
    b.base = convert(base, 8, &b.fits);
    b.ext = convert(ext, 3, &b.fits);
    // Reached by names such as "..." or " .mp3", whose base has nothing left to keep.
    if (b.base.empty()) {
        b.base = "_";
        b.fits = false;
    }
    return b;
}

std::string joined(const std::string& base, const std::string& ext) {
    return ext.empty() ? base : base + "." + ext;
}

// One step of SplitMix64: the state advances by a constant and the result is a mix of it, so equal
// states give equal sequences on every host.
uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

std::string foldCase(const std::string& name) {
    std::string f = name;
    // Only a-z change; bytes of UTF-8 sequences stay as they are.
    for (char& c : f) c = char(upper(static_cast<unsigned char>(c)));
    return f;
}

namespace {
// "FRONTI/MP3/1": the stem a tail of `digits` digits is appended to, and the extension.
std::string tailKey(const std::string& stem, const std::string& ext, unsigned digits) {
    return stem + "/" + ext + "/" + std::to_string(digits);
}
} // namespace

std::string Namer::give(const std::string& longName) {
    const Basis b = basisOf(longName);
    const std::string whole = joined(b.base, b.ext);
    // A name that fits but is already taken falls through to a tail: after "SONG.MP3", "song.mp3"
    // becomes "SONG~1.MP3".
    if (b.fits && used_.insert(whole).second) return whole;
    // "~1".."~9" follow 6 characters of the base, "~10".."~99" 5, ... "~100000".."~999999" 1.
    unsigned lo = 1;
    for (unsigned digits = 1; digits <= 6; ++digits, lo *= 10) {
        // Stem, "~" and digits together fill at most 8 characters: "FRONTIER" gives "FRONTI~1",
        // later "FRONT~10". A shorter base is used whole.
        const std::string stem = b.base.substr(0, 7 - digits);
        unsigned& k = next_[tailKey(stem, b.ext, digits)];
        // The counter remembers the next number to try for this stem, extension and width, which
        // spares a scan from the start. A new one begins at 0 and is raised to the first number of
        // that width.
        k = std::max(k, lo);
        for (; k < lo * 10; ++k) {
            const std::string s = joined(stem + "~" + std::to_string(k), b.ext);
            // The set has the last word, since a long name may itself look like "FRONTI~1" and
            // hold that number already.
            if (used_.insert(s).second) {
                ++k;
                return s;
            }
        }
    }
    // Every tail for this base is taken; the caller gets an empty name and no name is reserved.
    return "";
}

void Namer::release(const std::string& shortName) {
    if (!used_.erase(shortName)) return;
    const std::size_t dot = shortName.find('.');
    const std::string base = shortName.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : shortName.substr(dot + 1);
    const std::size_t tilde = base.rfind('~');
    // give never makes a tail that is empty or begins with 0, so such a name has no counter to
    // wind back.
    if (tilde == std::string::npos || tilde + 1 == base.size() || base[tilde + 1] == '0') return;
    const std::string digits = base.substr(tilde + 1);
    // The length limit matches give's six digits and also keeps stoul in range.
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return;
    auto it = next_.find(tailKey(base.substr(0, tilde), ext, unsigned(digits.size())));
    const unsigned k = unsigned(std::stoul(digits));
    // Makes the freed number available again: with ~1 to ~3 used and the counter at 4, releasing
    // ~2 sets it to 2. The next give takes 2, and the one after steps over 3 to 4.
    if (it != next_.end() && it->second > k) it->second = k;
}

std::vector<std::string> shortNames(const std::vector<std::string>& longNames) {
    // A fresh Namer per list, so the results depend on the order of the names: the earlier of two
    // clashing names gets the lower number.
    Namer names;
    std::vector<std::string> out;
    for (const std::string& n : longNames) out.push_back(names.give(n));
    return out;
}

bool parseCardOrder(const std::string& text, CardOrder* order) {
    // Filled in apart from *order, which stays untouched when the text is refused.
    CardOrder o;
    if (text == "written") o.kind = CardOrder::Written;
    else if (text == "name") o.kind = CardOrder::Name;
    else if (text == "reverse") o.kind = CardOrder::Reverse;
    else if (text.rfind("shuffle:", 0) == 0) {
        const std::string digits = text.substr(8);
        // Nineteen digits always fit in 64 bits, so the conversion below cannot overflow.
        if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        o.kind = CardOrder::Shuffle;
        o.seed = std::strtoull(digits.c_str(), nullptr, 10);
    } else {
        return false;
    }
    *order = o;
    return true;
}

std::vector<std::size_t> listingOrder(const CardOrder& order, const std::vector<std::string>& shown,
                                      const std::string& folder) {
    // Holds positions in shown, not names; the result is a permutation of them, and Written leaves
    // it in the order given.
    std::vector<std::size_t> idx(shown.size());
    std::iota(idx.begin(), idx.end(), std::size_t(0));
    switch (order.kind) {
    case CardOrder::Written: break;
    case CardOrder::Name:
        // Compares bytes; entries with equal names keep their given order.
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return shown[a] < shown[b]; });
        break;
    case CardOrder::Reverse: std::reverse(idx.begin(), idx.end()); break;
    case CardOrder::Shuffle: {
        uint64_t state = order.seed;
        // Mixes the folder's name into the seed, so folders can differ in order while the same
        // seed and folder repeat theirs.
        for (unsigned char c : folder) state = (state ^ c) * 0x100000001B3ull;
        // A Fisher-Yates shuffle from the back: with 3 entries the last place draws from positions
        // 0-2, then the middle one from 0-1. Lists of 0 or 1 entries draw nothing.
        for (size_t i = idx.size(); i > 1; --i) std::swap(idx[i - 1], idx[splitmix(state) % i]);
        break;
    }
    }
    return idx;
}

} // namespace sim::fat
