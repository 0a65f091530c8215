/*
 * Checks the text handling behind the collection: folding names into stable identifiers, cutting a
 * JSON array into objects as it streams in, picking members out of one object, and looking stored
 * tracks up by key or fingerprint. The tests share no state. The two JSON readers are tried on
 * text built to mislead a simple brace count, such as braces inside strings and escaped quotes.
 */
#include "collection/array_elements.h"
#include "collection/collection_names.h"
#include "collection/stored_prints.h"
#include "collection/top_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CollectionNames, FoldingJoinsSpellingsOfOneName) {
    const struct {
        const char* a;
        const char* b;
    } same[] = {{"ABBA", " abba "}, {"Sigur  Rós", "SIGUR RÓS"}, {"Ágætis byrjun", "ÁGÆTIS BYRJUN"},
                {"Кино", "КИНО"}};
    // The pairs differ in outer spaces, doubled inner spaces and letter case, including accented
    // and Cyrillic letters, and must still fold to one name.
    for (const auto& c : same) EXPECT_EQ(collection::FoldName(c.a), collection::FoldName(c.b)) << c.a;
    EXPECT_NE(collection::AlbumId("queen", "greatest hits"), collection::AlbumId("abba", "greatest hits"));
    // Joined with a space, both pairs would read "a b c", so the identifier has to depend on where
    // the artist ends and the album begins.
    EXPECT_NE(collection::AlbumId("a b", "c"), collection::AlbumId("a", "b c"));
    // 64-bit FNV-1a of the folded name: the same on every machine and in every run.
    EXPECT_EQ(collection::ArtistId(""), "ar_cbf29ce484222325");
    // 4 × 60 + 5 = 245.
    EXPECT_EQ(collection::SecondsFrom("4:05"), 245);
    EXPECT_EQ(collection::YearFrom("1999-06-12"), 1999);
    EXPECT_EQ(collection::LeadingNumber("3/12"), 3);
}

TEST(CollectionArrayElements, CutsObjectsWhateverThePieces) {
    // Three objects are elements of the outer array. The number, the string holding `]{` and the
    // inner array are skipped, and so is `{"b":2}`, which is one level too deep.
    const std::string text = R"( [ {"a":"}{\"]"} , 5, "x]{", [1,{"b":2}], {"c":[{"d":"\\"}]} ,{} ] )";
    const std::vector<std::string> expected = {R"({"a":"}{\"]"})", R"({"c":[{"d":"\\"}]})", "{}"};
    // Runs through each piece size from a single byte to the whole text, so cuts also fall inside
    // strings and between a backslash and the character it escapes.
    for (size_t piece = 1; piece <= text.size(); ++piece) {
        std::vector<std::string> found;
        // Copies the text out during the callback, so the later comparison does not rely on the
        // view staying valid.
        collection::ArrayElements elements([&](std::string_view object) { found.emplace_back(object); });
        for (size_t at = 0; at < text.size(); at += piece) ASSERT_TRUE(elements.Write(text.substr(at, piece)));
        EXPECT_TRUE(elements.Finish());
        EXPECT_EQ(found, expected) << "pieces of " << piece;
    }
    // The outermost value has to be an array; a bare object is refused as soon as it is written.
    collection::ArrayElements notArray([](std::string_view) {});
    EXPECT_FALSE(notArray.Write(R"({"a":1})"));
}

TEST(CollectionTopMembers, ReadsTopLevelValuesAndGivesUpOnTextItDoesNotFollow) {
    const std::vector<std::string> names = {"title", "year", "album", "live"};
    // Values come back in the order of `names`, not of the text. A missing member, `null` or a
    // list gives an empty string, a number keeps its spelling (`4.5e1`), and of two equal members
    // the last counts. Members of nested objects are not taken.
    const struct {
        const char* text;
        std::vector<std::string> values;
    } read[] = {
        {R"({"title":"A","year":1999,"album":"B","live":true})", {"A", "1999", "B", "true"}},
        {R"( { "album" : "x" , "nested" : {"album":"no","t":["}",{"year":1}]}, "title":"\"Caf\u00e9\"" } )",
         {"\"Café\"", "", "x", ""}},
        {R"({"title":null,"year":4.5e1,"album":["list"],"title":"last wins"})", {"last wins", "4.5e1", "", ""}},
        {R"({})", {"", "", "", ""}},
    };
    // Reused for all rows, so a value left from the row before would show up, most clearly for
    // `{}`, which must give four empty strings.
    std::vector<std::string> values;
    for (const auto& c : read) {
        ASSERT_TRUE(collection::ReadTopMembers(c.text, names, values)) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
    // Refused in turn: an escape in a member name, an outer array, a missing closing brace, a
    // missing colon, text after the object, a raw line break in a string and a value cut off.
    for (const char* odd : {R"({"ti\u0074le":"A"})", R"([{"title":"A"}])", R"({"title":"A")", R"({"title" "A"})",
                            R"({"title":"A"} x)", "{\"title\":\"a\nb\"}", R"({"title":)"})
        EXPECT_FALSE(collection::ReadTopMembers(odd, names, values)) << odd;
}

TEST(CollectionStoredPrints, FindsTracksByFingerprintAndByKeyHoweverManyAreAskedFor) {
    collection::StoredPrints prints;
    // Fingerprints repeat after 20, so `key7` and `key27` both get 7 << 40. All of them differ
    // solely in bits 40 and up, leaving the low bits no help in telling them apart.
    for (int i = 0; i < 40; ++i) prints.Add("key" + std::to_string(i), static_cast<uint64_t>(i % 20) << 40);
    prints.Index();
    // Keys are read from the list for the first lookups and from a sorted copy after.
    for (int round = 0; round < 2; ++round)
        for (int i = 39; i >= 0; --i) {
            // Goes through the keys backwards, so lookups do not follow the order of adding.
            const collection::StoredPrints::Entry* entry = prints.FindKey("key" + std::to_string(i));
            ASSERT_NE(entry, nullptr) << i;
            EXPECT_EQ(prints.Key(*entry), "key" + std::to_string(i));
        }
    EXPECT_EQ(prints.FindKey("key40"), nullptr);
    EXPECT_EQ(prints.FindKey(""), nullptr);
    // Two tracks share each fingerprint: each is found once, then none.
    for (int found = 0; found < 2; ++found) {
        // The entry can be changed through this pointer. Marking it seen makes the next lookup
        // pass over it and reach the other track with that fingerprint.
        collection::StoredPrints::Entry* entry = prints.FindUnseen(uint64_t{7} << 40);
        ASSERT_NE(entry, nullptr);
        entry->seen = true;
    }
    EXPECT_EQ(prints.FindUnseen(uint64_t{7} << 40), nullptr);
    // `i % 20` stops at 19, so this fingerprint was never added.
    EXPECT_EQ(prints.FindUnseen(uint64_t{21} << 40), nullptr);
    EXPECT_EQ(collection::StoredPrints().FindUnseen(1), nullptr) << "nothing stored, nothing indexed";
}
