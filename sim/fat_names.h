// The card's directory model: the short (8.3) names a FAT file system gives the entries of a
// folder, and the order in which a folder lists them.
//
// Short names are made as a PC writing the card makes them (the rules of Windows' FAT driver):
// spaces and leading periods are dropped, every period but the last is dropped, letters are
// upper-cased, and a character a short name cannot hold (+ , ; = [ ], anything outside ASCII,
// and the characters no FAT name holds) becomes "_". A name that fits 8.3 without any of that
// keeps its letters, upper-cased ("song.mp3" -> "SONG.MP3"). Any other name becomes the first
// six characters of its base, "~N" and the first three of its extension: "~1" for the first
// entry written with that basis, "~2" for the next, and so on (fewer base characters once N
// has two digits): "frontiers.mp3" -> "FRONTI~1.MP3". A name whose short form an earlier entry
// already holds also gets a tail ("A.MP3" after "a.mp3" -> "A~1.MP3"). An entry added later
// gets the lowest tail no present entry holds; an entry keeps its name while it exists.
//
// Listing order: entries come in the order they were written (a FAT directory fills its slots
// in that order), and CardOrder rearranges the listing for tests of order dependencies.
#ifndef SIM_FAT_NAMES_H
#define SIM_FAT_NAMES_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim::fat {

// The short names of one folder, as its directory holds them: each entry's name is given when
// the entry is added and kept until it is removed. Giving a name costs O(log n): the tail search
// goes on from where the last one of the same stem stopped, so n names sharing a stem cost
// n log n, not n^2.
class Namer {
public:
    // The short name of an entry added now; "" when every tail of its stem is taken (~999999).
    std::string give(const std::string& longName);
    // The entry of this short name is gone: the name is free for an entry added later.
    void release(const std::string& shortName);

private:
    std::set<std::string> used_;
    // For each stem, extension and tail width ("FRONTI/MP3/1"): no tail below this is free.
    std::map<std::string, unsigned> next_;
};

// The short names of a folder's entries, given in the order they were written; one for each.
std::vector<std::string> shortNames(const std::vector<std::string>& longNames);

// The form in which the FAT file system compares names: ASCII letters upper-cased (a lookup
// ignores their case, and no other).
std::string foldCase(const std::string& name);

struct CardOrder {
    enum Kind { Written, Name, Reverse, Shuffle } kind = Written;
    uint64_t seed = 0;
};
// "written", "name", "reverse" or "shuffle:SEED" (SEED a decimal number); false when not one.
bool parseCardOrder(const std::string& text, CardOrder* order);
// A permutation of 0..n-1 for a listing of n entries in written order. `folder` makes the
// shuffle differ between folders of one card, deterministically.
std::vector<std::size_t> listingOrder(const CardOrder& order, const std::vector<std::string>& shownNames,
                                      const std::string& folder);

} // namespace sim::fat

#endif
