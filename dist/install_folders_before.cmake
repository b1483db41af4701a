# Runs first in an install: notes which of the folders the install may use exist already.
# In: CHORVANE_INSTALL_FOLDERS, relative to the prefix (glob patterns allowed).
cmake_policy(VERSION 3.25)
set(chorvane_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(CHORVANE_FOLDERS_BEFORE "")
foreach(chorvane_pattern IN LISTS CHORVANE_INSTALL_FOLDERS)
  file(GLOB chorvane_found LIST_DIRECTORIES true "${chorvane_root}/${chorvane_pattern}")
  foreach(chorvane_path IN LISTS chorvane_found)
    if(IS_DIRECTORY "${chorvane_path}")
      list(APPEND CHORVANE_FOLDERS_BEFORE "${chorvane_path}")
    endif()
  endforeach()
endforeach()
