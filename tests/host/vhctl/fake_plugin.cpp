// Stand-ins for a broken driver plug-in: a library that lacks one of the two
// exports a host resolves.
#if defined(FAKE_EXPORTS_CREATE)
extern "C" __attribute__((visibility("default"))) void *create_drvlib()
{
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int some_other_export()
{
    return 0;
}
#endif
