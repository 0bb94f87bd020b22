// Loads like any shared library, but is no driver plug-in.
extern "C" __attribute__((visibility("default"))) int notADriver()
{
    return 42;
}
