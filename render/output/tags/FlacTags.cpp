// Vorbis comments and pictures of FLAC files, through libFLAC's metadata interface. JUCE's FLAC writer leaves
// them out, so they go into the finished file afterwards; files are opened here (not by libFLAC) so that names
// outside the ANSI code page work on Windows too.

#include "output/tags/FormatTags.h"

#include <FLAC/metadata.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
struct FileCloser
{
    void operator() (FILE* file) const noexcept { std::fclose (file); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

OpenFile openFile (const juce::File& file, const char* mode)
{
#if JUCE_WINDOWS
    return OpenFile (_wfopen (file.getFullPathName().toWideCharPointer(), juce::String (mode).toWideCharPointer()));
#else
    return OpenFile (std::fopen (file.getFullPathName().toRawUTF8(), mode));
#endif
}

size_t readFrom (void* data, size_t size, size_t count, FLAC__IOHandle handle) { return std::fread (data, size, count, static_cast<FILE*> (handle)); }
size_t writeTo (const void* data, size_t size, size_t count, FLAC__IOHandle handle) { return std::fwrite (data, size, count, static_cast<FILE*> (handle)); }
FLAC__int64 tellIn (FLAC__IOHandle handle)
{
#if JUCE_WINDOWS
    return _ftelli64 (static_cast<FILE*> (handle));
#else
    return ftello (static_cast<FILE*> (handle));
#endif
}
int seekIn (FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
#if JUCE_WINDOWS
    return _fseeki64 (static_cast<FILE*> (handle), offset, whence);
#else
    return fseeko (static_cast<FILE*> (handle), (off_t) offset, whence);
#endif
}
int isAtEnd (FLAC__IOHandle handle) { return std::feof (static_cast<FILE*> (handle)); }

constexpr FLAC__IOCallbacks fileCallbacks { readFrom, writeTo, seekIn, tellIn, isAtEnd, nullptr };

struct ChainDeleter
{
    void operator() (FLAC__Metadata_Chain* chain) const noexcept { FLAC__metadata_chain_delete (chain); }
};
using Chain = std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter>;

struct IteratorDeleter
{
    void operator() (FLAC__Metadata_Iterator* iterator) const noexcept { FLAC__metadata_iterator_delete (iterator); }
};
using Iterator = std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter>;

struct BlockDeleter
{
    void operator() (FLAC__StreamMetadata* block) const noexcept { FLAC__metadata_object_delete (block); }
};
using Block = std::unique_ptr<FLAC__StreamMetadata, BlockDeleter>;

juce::String fromFlacText (const FLAC__byte* text, size_t length)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) length);
}

EmbeddedPicture readPicture (const FLAC__StreamMetadata_Picture& block)
{
    EmbeddedPicture picture;
    // The type is a 32-bit field that libFLAC stores as its enum unchecked; a value past the last type (20) would
    // be undefined behaviour to read as the enum, and is "other" (0) to any reader.
    juce::uint32 type = 0;
    static_assert (sizeof (block.type) == sizeof (type));
    std::memcpy (&type, &block.type, sizeof (type));
    picture.type = type <= FLAC__STREAM_METADATA_PICTURE_TYPE_PUBLISHER_LOGOTYPE ? (int) type : 0;
    picture.mimeType = juce::String::fromUTF8 (block.mime_type);
    picture.description = juce::String::fromUTF8 (reinterpret_cast<const char*> (block.description));
    picture.width = (int) block.width;
    picture.height = (int) block.height;
    picture.depth = (int) block.depth;
    picture.colours = (int) block.colors;
    picture.data.append (block.data, block.data_length);
    return picture;
}

Block makePictureBlock (const EmbeddedPicture& picture)
{
    Block block (FLAC__metadata_object_new (FLAC__METADATA_TYPE_PICTURE));
    if (block == nullptr)
        return {};

    auto mimeType = picture.mimeType.toStdString();
    auto description = picture.description.toStdString();
    auto& fields = block->data.picture;
    fields.type = (FLAC__StreamMetadata_Picture_Type) picture.type;
    fields.width = (FLAC__uint32) picture.width;
    fields.height = (FLAC__uint32) picture.height;
    fields.depth = (FLAC__uint32) picture.depth;
    fields.colors = (FLAC__uint32) picture.colours;

    const auto set = FLAC__metadata_object_picture_set_mime_type (block.get(), mimeType.data(), true)
                  && FLAC__metadata_object_picture_set_description (block.get(), reinterpret_cast<FLAC__byte*> (description.data()), true)
                  && FLAC__metadata_object_picture_set_data (block.get(), static_cast<FLAC__byte*> (const_cast<void*> (picture.data.getData())), (FLAC__uint32) picture.data.getSize(), true);
    return set ? std::move (block) : Block();
}

/** The chain's Vorbis comment block with the given comments (the encoder's vendor string kept), and the pictures
    after it. */
bool putTagsIntoChain (FLAC__Metadata_Chain* chain, const juce::StringArray& comments, const std::vector<EmbeddedPicture>& pictures)
{
    Iterator iterator (FLAC__metadata_iterator_new());
    if (iterator == nullptr)
        return false;
    FLAC__metadata_iterator_init (iterator.get(), chain);

    // STREAMINFO comes first; the encoder writes a Vorbis comment block (its vendor string) after it.
    while (FLAC__metadata_iterator_get_block_type (iterator.get()) != FLAC__METADATA_TYPE_VORBIS_COMMENT)
    {
        if (! FLAC__metadata_iterator_next (iterator.get()))
        {
            Block added (FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT));
            if (added == nullptr || ! FLAC__metadata_iterator_insert_block_after (iterator.get(), added.get()))
                return false;
            added.release(); // the chain owns it now
            break;
        }
    }

    auto* vorbisComment = FLAC__metadata_iterator_get_block (iterator.get());
    for (const auto& comment : comments)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        entry.length = (FLAC__uint32) comment.getNumBytesAsUTF8();
        entry.entry = reinterpret_cast<FLAC__byte*> (const_cast<char*> (comment.toRawUTF8()));
        if (! FLAC__metadata_object_vorbiscomment_append_comment (vorbisComment, entry, true))
            return false;
    }

    for (const auto& picture : pictures)
    {
        auto block = makePictureBlock (picture);
        if (block == nullptr || ! FLAC__metadata_iterator_insert_block_after (iterator.get(), block.get()))
            return false;
        block.release();
    }
    return true;
}

/** Closes a file, false if what was written did not all reach it. */
bool closeFile (OpenFile& file)
{
    return std::fclose (file.release()) == 0;
}

/** Writes the edited chain: in place when it fits, else through a new copy of the file moved over the old. */
bool writeChain (FLAC__Metadata_Chain* chain, OpenFile& original, const juce::File& file)
{
    if (! FLAC__metadata_chain_check_if_tempfile_needed (chain, true))
        return FLAC__metadata_chain_write_with_callbacks (chain, true, original.get(), fileCallbacks) && closeFile (original);

    juce::TemporaryFile copy (file, juce::TemporaryFile::useHiddenFile);
    auto copyHandle = openFile (copy.getFile(), "wb");
    if (copyHandle == nullptr || ! FLAC__metadata_chain_write_with_callbacks_and_tempfile (chain, true, original.get(), fileCallbacks, copyHandle.get(), fileCallbacks))
        return false;

    // Windows replaces no file that is still open.
    return closeFile (copyHandle) && closeFile (original) && copy.overwriteTargetFileWithTemporary();
}
} // namespace

FileTags readFlacTags (const juce::File& file)
{
    FileTags tags;
    tags.format = TagFormat::flac;

    auto handle = openFile (file, "rb");
    Chain chain (FLAC__metadata_chain_new());
    if (handle == nullptr || chain == nullptr || ! FLAC__metadata_chain_read_with_callbacks (chain.get(), handle.get(), fileCallbacks))
        return tags;

    Iterator iterator (FLAC__metadata_iterator_new());
    if (iterator == nullptr)
        return tags;
    FLAC__metadata_iterator_init (iterator.get(), chain.get());

    do
    {
        // What libFLAC would refuse to write back (a comment without a name, a MIME type that is not printable
        // ASCII...) is left out, so that one broken tag cannot cost the render its output.
        const auto* block = FLAC__metadata_iterator_get_block (iterator.get());
        const char* violation = nullptr;
        if (block->type == FLAC__METADATA_TYPE_PICTURE && FLAC__format_picture_is_legal (&block->data.picture, &violation))
            tags.pictures.push_back (readPicture (block->data.picture));

        if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT)
            continue;

        const auto& comments = block->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
        {
            const auto comment = fromFlacText (comments.comments[i].entry, comments.comments[i].length);
            if (! FLAC__format_vorbiscomment_entry_is_legal (reinterpret_cast<const FLAC__byte*> (comment.toRawUTF8()), (FLAC__uint32) comment.getNumBytesAsUTF8()))
                continue;
            tags.vorbisComments.add (comment);

            // DESCRIPTION is the Vorbis name for what the other formats call a comment.
            auto name = comment.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
            if (name == "DESCRIPTION")
                name = "COMMENT";
            const auto value = comment.fromFirstOccurrenceOf ("=", false, false);
            for (const auto& field : getCommonFields())
                if (name == field.vorbisName && ! tags.commonFields.containsKey (name))
                    tags.commonFields.set (name, value);
        }
    } while (FLAC__metadata_iterator_next (iterator.get()));

    return tags;
}

std::optional<juce::String> writeFlacTags (const juce::File& file, const juce::StringArray& vorbisComments, const std::vector<EmbeddedPicture>& pictures)
{
    const juce::String failure ("its Vorbis comments and pictures could not be added");
    Chain chain (FLAC__metadata_chain_new());
    if (chain == nullptr)
        return failure;

    auto handle = openFile (file, "r+b");
    if (handle == nullptr || ! FLAC__metadata_chain_read_with_callbacks (chain.get(), handle.get(), fileCallbacks))
        return failure;
    if (! putTagsIntoChain (chain.get(), vorbisComments, pictures) || ! writeChain (chain.get(), handle, file))
        return failure;
    return std::nullopt;
}
