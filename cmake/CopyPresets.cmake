# Copies the factory preset files (*.xml, one sub-folder level deep, as the plug-in scans them)
# into a bundle's preset folder, replacing what an earlier build put there.
# Usage: cmake -DSOURCE=<folder> -DDESTINATION=<folder> -P CopyPresets.cmake
file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
file(GLOB top RELATIVE "${SOURCE}" "${SOURCE}/*.xml")
file(GLOB nested RELATIVE "${SOURCE}" "${SOURCE}/*/*.xml")
foreach(preset IN LISTS top nested)
    get_filename_component(folder "${DESTINATION}/${preset}" DIRECTORY)
    file(COPY "${SOURCE}/${preset}" DESTINATION "${folder}")
endforeach()
