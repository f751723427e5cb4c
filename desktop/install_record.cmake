# install_record.cmake -- keeps the record the uninstaller works from: every
# file the installs into one place put there, and every folder they made.
#
# Runs at install time, twice: with softcourt_record_step "start" before
# anything is installed, to see which folders are there already, and with
# "finish" after everything, to write the record beside the game.  Set
# beforehand: softcourt_folders (every folder the install puts something in,
# relative to the prefix or absolute), softcourt_gamedir (where the game, the
# uninstaller and the record go) and softcourt_record_work (a folder in the
# build tree).
#
# The record is "installed" in the game's folder, one entry a line: "file P"
# or "folder P", P relative to that folder, so that it holds wherever the tree
# is moved or staged.  An install over an earlier one keeps the earlier
# record's entries: a folder the first install made is still the game's, and
# a file an older version left is still to be removed.

# Install scripts run under CMake's oldest policies: if() has no IN_LIST, and
# a quoted word that names a variable is read as its value, so the words
# compared with are written with a prefix no variable has.

# A path by its full name: where it is installed (as the install's manifest
# names it), and where it is on disk now (under DESTDIR, when set).
function(softcourt_full_path out on_disk path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  get_filename_component(path "${path}" ABSOLUTE)
  set(${out} "${path}" PARENT_SCOPE)
  get_filename_component(path "$ENV{DESTDIR}${path}" ABSOLUTE)
  set(${on_disk} "${path}" PARENT_SCOPE)
endfunction()

# Finish: the record lists every file installed now or by an earlier install,
# the record itself, and every folder made.
function(softcourt_record_finish)
  set(files ${CMAKE_INSTALL_MANIFEST_FILES} ${softcourt_earlier_files} "${softcourt_game}/installed")
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(folders ${softcourt_made_folders})
  list(SORT folders)
  set(text "# What the install put here; ${softcourt_gamedir}/uninstall removes it.\n")
  foreach(f IN LISTS files)
    get_filename_component(f "${f}" ABSOLUTE)
    get_filename_component(dir "${f}" DIRECTORY)
    # A file in a folder not named above would leave that folder behind.
    softcourt_has(earlier softcourt_earlier_files "${f}")
    softcourt_has(known softcourt_known_folders "${dir}")
    if(NOT earlier AND NOT known)
      message(FATAL_ERROR "install_record.cmake: ${f} is installed into a folder missing from "
                          "the uninstaller's list; add ${dir} to SOFTCOURT_INSTALL_FOLDERS")
    endif()
    file(RELATIVE_PATH rel "${softcourt_game}" "${f}")
    string(APPEND text "file ${rel}\n")
  endforeach()
  foreach(dir IN LISTS folders)
    file(RELATIVE_PATH rel "${softcourt_game}" "${dir}")
    if("_${rel}" STREQUAL "_")
      set(rel ".")
    endif()
    string(APPEND text "folder ${rel}\n")
  endforeach()

  # Written in the build tree first, so that file(INSTALL) puts it in place
  # (under DESTDIR, when set) and adds it to install_manifest.txt like the rest.
  string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(work "${softcourt_record_work}/${key}/installed")
  file(WRITE "${work}" "${text}")
  file(INSTALL DESTINATION "${softcourt_game}" TYPE FILE FILES "${work}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# A list holds an entry.
function(softcourt_has out list entry)
  list(FIND ${list} "${entry}" at)
  if(at LESS 0)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

softcourt_full_path(softcourt_game softcourt_game_on_disk "${softcourt_gamedir}")

if("_${softcourt_record_step}" STREQUAL "_start")
  set(softcourt_known_folders "")
  set(softcourt_made_folders "")
  set(softcourt_earlier_files "")
  foreach(folder IN LISTS softcourt_folders)
    softcourt_full_path(dir on_disk "${folder}")
    list(APPEND softcourt_known_folders "${dir}")
    # The folder and those above it that are not there yet, the prefix and
    # the folders above it included: the install makes them all.  (Staged
    # under DESTDIR, those above the stage are not the install's.)
    while(NOT IS_DIRECTORY "${on_disk}" AND NOT "_${dir}" STREQUAL "_/")
      list(APPEND softcourt_made_folders "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
      get_filename_component(on_disk "${on_disk}" DIRECTORY)
    endwhile()
  endforeach()
  if(EXISTS "${softcourt_game_on_disk}/installed")
    file(STRINGS "${softcourt_game_on_disk}/installed" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^(file|folder) (.+)$")
        get_filename_component(path "${softcourt_game}/${CMAKE_MATCH_2}" ABSOLUTE)
        if("_${CMAKE_MATCH_1}" STREQUAL "_folder")
          list(APPEND softcourt_made_folders "${path}")
        else()
          list(APPEND softcourt_earlier_files "${path}")
        endif()
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES softcourt_made_folders)
else()
  softcourt_record_finish()
endif()
