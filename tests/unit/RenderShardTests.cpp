/*
 * Checks that a batch split into shards gives the same result as the batch run whole. The files
 * are first put in one fixed order, so that separate runs agree on who renders what without
 * talking to each other. The shard tests write a small catalogue, run each shard as its own
 * command, gather the rows of its JSON, and compare both the rows and the written files with a
 * single full run.
 */
#include "command/BatchShard.h"
#include "support/RenderFixture.h"

#include <algorithm>
#include <random>
#include <set>

using namespace quillmote::test;

TEST (BatchShardOrder, IsByteOrderOfTheFullPathsWhateverOrderTheFilesWereNamedIn)
{
    // Bytes, not a locale's collation or a natural sort: capitals first, '.' before '/', accents last.
    const std::vector<juce::File> expected { juce::File ("/c/B.wav"), juce::File ("/c/a.wav"), juce::File ("/c/a/x.wav"), juce::File ("/c/b10.wav"), juce::File ("/c/b9.wav"), juce::File (juce::CharPointer_UTF8 ("/c/\xc3\xa9t\xc3\xa9.wav")) };

    auto named = expected;
    // A fixed seed gives the same shuffles on each run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 shuffler (7);
    for (int round = 0; round < 20; ++round)
    {
        std::shuffle (named.begin(), named.end(), shuffler);
        EXPECT_EQ (orderForShards (named), expected);
    }
}

namespace
{
class RenderShardTest : public RenderCommandTest
{
protected:
    /** Eight short files in two folders, two of them of one name. */
    void writeCatalogue()
    {
        ASSERT_TRUE (file ("catalogue").createDirectory());
        ASSERT_TRUE (file ("more").createDirectory());
        // The lengths cycle through 0.06, 0.07, 0.08 and 0.05 seconds, so neighbouring files
        // differ and a mix-up would show in the bytes.
        int length = 0;
        for (const auto* name : { "catalogue/01.wav", "catalogue/02.wav", "catalogue/03.wav", "catalogue/04.wav", "catalogue/05.wav", "catalogue/B-side.wav", "more/03.wav", "more/extra.wav" })
            writeWav (file (name), makeLoudProgramme (2, 0.05 + 0.01 * (++length % 4)), 16);
    }

    /** Each shard's rows, run by run: the inputs it rendered and those it refused, by full path. */
    std::vector<std::vector<juce::String>> runShards (const juce::String& inputs, const char* into, int count)
    {
        std::vector<std::vector<juce::String>> shards;
        for (int index = 0; index < count; ++index)
        {
            // Shards count from zero: with a count of 3 they are 0/3, 1/3 and 2/3.
            const auto shard = juce::String (index) + "/" + juce::String (count);
            const auto result = run ("--batch " + inputs + " --into " + into + " --json --shard " + shard);
            // The two files named 03.wav: one shard renders the first, another refuses the second.
            EXPECT_TRUE (result.code == ExitCode::success || result.code == ExitCode::someFilesFailed) << result.err;

            const auto json = juce::JSON::parse (result.out);
            EXPECT_EQ ((int) json["shard"]["index"], index) << result.out;
            EXPECT_EQ ((int) json["shard"]["count"], count) << result.out;
            // This is the size of the whole batch, not of the shard, so callers must name inputs
            // that come to all eight files.
            EXPECT_EQ ((int) json["shard"]["batchFiles"], 8) << result.out;
            EXPECT_NE (result.err.find ("shard " + shard.toStdString() + ": "), std::string::npos) << result.err;

            std::vector<juce::String> rows;
            for (const auto& row : *json["files"].getArray())
                rows.push_back (row["input"].toString() + (row["rendered"] ? "" : " refused"));
            shards.push_back (rows);
        }
        return shards;
    }

    static bool sameBytes (const juce::File& a, const juce::File& b)
    {
        // A file that can't be read makes the result false, so two missing files don't count as
        // equal.
        juce::MemoryBlock bytesA, bytesB;
        return a.loadFileAsData (bytesA) && b.loadFileAsData (bytesB) && bytesA == bytesB;
    }
};
} // namespace

TEST_F (RenderShardTest, EveryFileRendersInExactlyOneShardAsTheWholeBatchRendersIt)
{
    writeCatalogue();
    const auto whole = run ("--batch catalogue more --into whole");
    // The full run reports failed files as well: catalogue/03.wav and more/03.wav would both be
    // written as 03.wav, and the later one in order is refused.
    ASSERT_EQ (whole.code, ExitCode::someFilesFailed) << whole.err << whole.out;

    // Named as two folders, then file by file in another order: every shard gets the same files.
    const auto byFolders = runShards ("catalogue more", "sharded", 3);
    const auto byFiles = runShards ("more/extra.wav catalogue/B-side.wav more/03.wav catalogue/05.wav catalogue/04.wav catalogue/03.wav catalogue/02.wav catalogue/01.wav", "sharded-again", 3);
    EXPECT_EQ (byFolders, byFiles);

    // A multiset keeps duplicates, so a file rendered by two shards would appear twice and fail
    // the comparison.
    std::multiset<juce::String> rows;
    for (const auto& shard : byFolders)
        rows.insert (shard.begin(), shard.end());
    const std::multiset<juce::String> expected { file ("catalogue/01.wav").getFullPathName(), file ("catalogue/02.wav").getFullPathName(), file ("catalogue/03.wav").getFullPathName(), file ("catalogue/04.wav").getFullPathName(), file ("catalogue/05.wav").getFullPathName(), file ("catalogue/B-side.wav").getFullPathName(), file ("more/03.wav").getFullPathName() + " refused", file ("more/extra.wav").getFullPathName() };
    EXPECT_EQ (rows, expected);

    // Three parts of two or three files, and the same bytes as the batch rendered whole.
    for (const auto& shard : byFolders)
        EXPECT_TRUE (shard.size() == 2 || shard.size() == 3) << shard.size();
    const auto names = [] (const juce::File& folder)
    {
        std::set<juce::String> found;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
            found.insert (entry.getFile().getFileName());
        return found;
    };
    // Stops here if the names differ, so the byte comparison below runs only on names that both
    // folders have.
    ASSERT_EQ (names (file ("sharded")), names (file ("whole")));
    // Eight inputs less the refused one.
    EXPECT_EQ (names (file ("sharded")).size(), 7u);
    // Unlike the listing above, this count includes hidden files, so a leftover temporary file
    // with a hidden name is caught too.
    EXPECT_EQ (file ("sharded").getNumberOfChildFiles (juce::File::findFiles), 7) << "no temporary file left";
    for (const auto& name : names (file ("whole")))
        EXPECT_TRUE (sameBytes (file ("sharded").getChildFile (name), file ("whole").getChildFile (name))) << name;
}

TEST_F (RenderShardTest, AShardWithNoFilesSucceedsWithAnEmptyTable)
{
    writeCatalogue();
    // Six files over seven shards leave one shard empty. Counting from zero, shards 0 to 5 take a
    // file each and 6/7 gets none, which must count as success and not as a batch without inputs.
    const auto result = run ("--batch catalogue --into mastered --shard 6/7 --json");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    EXPECT_NE (result.err.find ("Rendered 0 of 0 files"), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("shard 6/7: none of the batch's 6 files falls to it"), std::string::npos) << result.err;
    EXPECT_EQ (juce::JSON::parse (result.out)["files"].size(), 0) << result.out;
    EXPECT_EQ (file ("mastered").getNumberOfChildFiles (juce::File::findFiles), 0);
}
