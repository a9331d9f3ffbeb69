/* Opens a plug-in binary as a host does and calls its entry point: the VST 3 factory, or the LV2 descriptors, each
 * of which it also instantiates without host features and runs for one block.
 *   plugin-loader BINARY vst3|lv2
 * It prints what it found and exits 0, or says what failed and exits 1. Used to check that a portable binary loads
 * on a system with none of our build's libraries. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

/* The LV2 descriptor as lv2/core/lv2.h lays it out, so that the loader builds without LV2's headers. */
typedef struct Lv2Descriptor
{
    const char* uri;
    void* (*instantiate) (const struct Lv2Descriptor*, double, const char*, const void* const*);
    void (*connect_port) (void*, unsigned int, void*);
    void (*activate) (void*);
    void (*run) (void*, unsigned int);
    void (*deactivate) (void*);
    void (*cleanup) (void*);
    const void* (*extension_data) (const char*);
} Lv2Descriptor;

enum { numPorts = 32, blockLength = 512 };

/* Every port gets a buffer of 0.5: audio in at -6 dBFS, every control mid-way (on, for a switch). Whatever the
 * plug-in writes must be a number. */
static int runOneBlock (const Lv2Descriptor* descriptor)
{
    static float buffers[numPorts][blockLength];
    const void* const noFeatures[] = { NULL };
    void* instance = descriptor->instantiate (descriptor, 48000.0, "", noFeatures);
    if (instance == NULL)
        return 0;

    for (unsigned int port = 0; port < numPorts; ++port)
    {
        for (int i = 0; i < blockLength; ++i)
            buffers[port][i] = 0.5f;
        descriptor->connect_port (instance, port, buffers[port]);
    }
    descriptor->activate (instance);
    descriptor->run (instance, blockLength);
    descriptor->deactivate (instance);
    descriptor->cleanup (instance);

    for (unsigned int port = 0; port < numPorts; ++port)
        for (int i = 0; i < blockLength; ++i)
            if (! isfinite (buffers[port][i]))
                return 0;
    return 1;
}

int main (int argc, char** argv)
{
    if (argc != 3 || (strcmp (argv[2], "vst3") != 0 && strcmp (argv[2], "lv2") != 0))
    {
        fprintf (stderr, "usage: plugin-loader BINARY vst3|lv2\n");
        return 1;
    }

    void* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL)
    {
        fprintf (stderr, "plugin-loader: %s\n", dlerror());
        return 1;
    }

    if (strcmp (argv[2], "vst3") == 0)
    {
        typedef int (*ModuleEntry) (void*);
        typedef void* (*GetPluginFactory) (void);
        ModuleEntry entry = (ModuleEntry) dlsym (module, "ModuleEntry");
        GetPluginFactory getFactory = (GetPluginFactory) dlsym (module, "GetPluginFactory");
        if (entry == NULL || getFactory == NULL || ! entry (module))
        {
            fprintf (stderr, "plugin-loader: no VST 3 entry points in %s\n", argv[1]);
            return 1;
        }
        void* factory = getFactory();
        printf ("%s: VST 3 factory at %p\n", argv[1], factory);
        return factory != NULL ? 0 : 1;
    }

    typedef const Lv2Descriptor* (*Descriptor) (unsigned int);
    Descriptor descriptor = (Descriptor) dlsym (module, "lv2_descriptor");
    if (descriptor == NULL || descriptor (0) == NULL)
    {
        fprintf (stderr, "plugin-loader: no LV2 descriptor in %s\n", argv[1]);
        return 1;
    }
    for (unsigned int index = 0; descriptor (index) != NULL; ++index)
    {
        if (! runOneBlock (descriptor (index)))
        {
            fprintf (stderr, "plugin-loader: %s does not instantiate or run without host features\n", descriptor (index)->uri);
            return 1;
        }
        printf ("%s: LV2 plug-in %s ran a block\n", argv[1], descriptor (index)->uri);
    }
    return 0;
}
