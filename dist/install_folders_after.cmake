# Runs last in an install: adds the folders this install created to CHORVANE_FOLDER_RECORD, which
# the uninstall reads. Folders recorded by earlier installs stay listed while they exist, so that
# installing twice does not make the second install take the first one's folders for foreign ones.
# In: CHORVANE_FOLDERS_BEFORE (from install_folders_before.cmake), CHORVANE_FOLDER_RECORD.
cmake_policy(VERSION 3.25)
set(chorvane_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(chorvane_created "")
if(EXISTS "${CHORVANE_FOLDER_RECORD}")
  file(STRINGS "${CHORVANE_FOLDER_RECORD}" chorvane_recorded)
  foreach(chorvane_folder IN LISTS chorvane_recorded)
    if(IS_DIRECTORY "${chorvane_folder}")
      list(APPEND chorvane_created "${chorvane_folder}")
    endif()
  endforeach()
endif()
foreach(chorvane_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  get_filename_component(chorvane_folder "$ENV{DESTDIR}${chorvane_file}" DIRECTORY)
  # Up to the prefix, which is never the install's to remove.
  string(FIND "${chorvane_folder}" "${chorvane_root}/" chorvane_at)
  while(chorvane_at EQUAL 0 AND NOT chorvane_folder IN_LIST CHORVANE_FOLDERS_BEFORE)
    list(APPEND chorvane_created "${chorvane_folder}")
    get_filename_component(chorvane_folder "${chorvane_folder}" DIRECTORY)
    string(FIND "${chorvane_folder}" "${chorvane_root}/" chorvane_at)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES chorvane_created)
list(JOIN chorvane_created "\n" chorvane_text)
file(WRITE "${CHORVANE_FOLDER_RECORD}" "${chorvane_text}\n")
