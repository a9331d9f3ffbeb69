// Found before libjpeg's own jpeglib.h in the Windows build. JUCE includes jpeglib.h inside a namespace of its own,
// after <windows.h> has declared the global `boolean`, so libjpeg's headers skip their typedef and JUCE finds no
// `boolean` in its namespace. This declares it there, with the type libjpeg's Windows build was compiled with.
#include_next <jpeglib.h>

#if defined(_WIN32) && defined(__cplusplus)
typedef unsigned char boolean;
#endif
