// Draws the plug-in's four pictures and writes them as PNG files into a folder, usually resources/.

#include "Pictures.h"

namespace
{
// From the Debian package fonts-urw-base35.
const char* const bookFontPath = "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf";
const char* const demiFontPath = "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf";

// Hands back the exit code, so main can report an error and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "quillmote_artwork: " << message << std::endl;
    return 1;
}

/** Writes the picture beside its destination first, so a failed write never leaves a broken file in place. */
bool writePng (const juce::Image& picture, const juce::File& destination)
{
    // Its destructor deletes the temporary file, so the early returns below leave nothing behind.
    const juce::TemporaryFile temporary (destination);
    {
        // The inner scope closes the stream before the file is moved over its destination.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
            return false;
        // Buffered bytes may fail only when they reach the disk, so the status is read after
        // flushing.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String usage ("usage: quillmote_artwork <output-folder>\n"
                              "Draws the plug-in's pictures and writes background.png, knob.png, bypass_on.png,\n"
                              "bypass_off.png and icon.png into the folder (normally resources/), replacing any there.\n"
                              "Lettering in URW Gothic from the Debian package fonts-urw-base35.");

    if (argc == 2 && (juce::String (argv[1]) == "--help" || juce::String (argv[1]) == "-h"))
    {
        std::cout << usage << std::endl;
        return 0;
    }

    // A wrong argument count prints the same usage text as the help option, but to the error
    // stream and with exit code 1.
    if (argc != 2)
        return fail (usage);

    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.isDirectory())
        return fail ("the output folder does not exist: " + folder.getFullPathName());

    // Both faces are checked before any drawing, because the lettering code uses them without a
    // null test.
    Typefaces typefaces{ loadTypeface (juce::File (bookFontPath)), loadTypeface (juce::File (demiFontPath)) };
    if (typefaces.book == nullptr || typefaces.demi == nullptr)
        return fail (juce::String ("cannot load the fonts ") + bookFontPath + " and " + demiFontPath + "; install the Debian package fonts-urw-base35");

    // The whole array is drawn before the first file is written, so the folder stays untouched
    // until every picture exists.
    const std::pair<const char*, juce::Image> pictures[] = {
        { "background.png", drawBackgroundPicture (typefaces) },
        { "knob.png", drawKnobPicture (364) },
        { "bypass_on.png", drawBypassPicture (typefaces, true) },
        { "bypass_off.png", drawBypassPicture (typefaces, false) },
        { "icon.png", drawIconPicture (256) },
    };

    // Stops at the first failure; files already written in this run stay replaced.
    for (const auto& [name, picture] : pictures)
    {
        const auto file = folder.getChildFile (name);
        if (! writePng (picture, file))
            return fail ("cannot write " + file.getFullPathName());
        // The size is read back from disk after the replacement, so it describes the finished
        // file.
        std::cout << file.getFullPathName() << ": " << picture.getWidth() << " x " << picture.getHeight() << ", "
                  << file.getSize() << " bytes" << std::endl;
    }

    return 0;
}
