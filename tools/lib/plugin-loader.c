/* Opens a plug-in binary as a host does and calls its entry point: the VST 3 factory, or the LV2 descriptor.
 *   plugin-loader BINARY vst3|lv2
 * It prints what it found and exits 0, or says what failed and exits 1. Used to check that a portable binary loads
 * on a system with none of our build's libraries. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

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

    typedef const struct { const char* uri; }* (*Descriptor) (unsigned int);
    Descriptor descriptor = (Descriptor) dlsym (module, "lv2_descriptor");
    if (descriptor == NULL || descriptor (0) == NULL)
    {
        fprintf (stderr, "plugin-loader: no LV2 descriptor in %s\n", argv[1]);
        return 1;
    }
    printf ("%s: LV2 plug-in %s\n", argv[1], descriptor (0)->uri);
    return 0;
}
