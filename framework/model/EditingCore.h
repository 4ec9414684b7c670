#pragma once

#include "framework/model/PropertyContainer.h"
#include "framework/model/UILanguage.h"

#include <string>

namespace velmo::editing::properties
{

/** Id of the global property that holds the cache folder path (a std::string ending in "/"). */
constexpr int cacheFolderPropertyId = 0;

/** Id of the global property that holds the user-interface language (a UILanguage). */
constexpr int uiLanguagePropertyId = 4;

/** Ids of the processor's own properties that the host bridge sets and the editors show: the
    product name text (a std::string), and the host's name and colour for the track the instance
    sits on.
*/
constexpr int productNamePropertyId = 6;
constexpr int trackNamePropertyId = 8;
constexpr int trackColourPropertyId = 9;

/** The process-wide property container.

    Filled when the plug-in is loaded, before any instance exists: property 0 is the cache
    folder. Property 4, the user-interface language, is set when the first instance is created
    and again when the user picks another language.

    Threading: instances read and write it on the threads that create and destroy them (hosts
    scan and create plug-ins on worker threads); the container's own lock guards its map.
*/
extern velmo::PropertyContainer _gPropertiesContainer;

/** The cache folder for the current environment, with a trailing "/":
    $XDG_CACHE_HOME/Velmo/ when XDG_CACHE_HOME is an absolute path, else $HOME/.cache/Velmo/, with
    the home folder taken from the user database when HOME is unset or empty. An empty string
    when no home folder can be found at all.
*/
std::string findCacheFolder();

/** Works out the cache folder, creates it when it is missing (the last folder with mode 0755,
    a missing cache base folder with 0700; failures are ignored: nothing reads the folder) and
    stores its path as property 0 of the container, with notification.

    Runs once at load time on the global container; tests call it again after pointing HOME at
    a folder of their own.
*/
void setUpCacheFolder (velmo::PropertyContainer& container);

} // namespace velmo::editing::properties
