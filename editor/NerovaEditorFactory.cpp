#include "editor/NerovaUI.h"

// Loading a plug-in bundle installs the product editor as the product processor's editor factory,
// before any processor exists. The engine cannot name the editor (the editor depends on it), so
// the factory is a hook the engine offers; the bundles keep this file by its symbol below (see
// plugin/CMakeLists.txt), which a static library would otherwise drop as unreferenced.
namespace
{
    int installNerovaEditorFactory() noexcept
    {
        NerovaUI::installAsEditorFactory();
        return 1;
    }
}

extern "C"
{
    /** Non-zero once the factory is installed; the bundles link this object by this name. */
    int velmoNerovaEditorFactoryInstalled = installNerovaEditorFactory();
}
