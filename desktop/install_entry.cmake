# install_entry.cmake -- installs the desktop entry, its Exec line naming the
# launcher where it is actually installed.
#
# Runs at install time, when CMAKE_INSTALL_PREFIX is the prefix given to
# `cmake --install` (--prefix) and DESTDIR, if set, is prepended by
# file(INSTALL).  Set beforehand: softcourt_bindir, softcourt_datadir (each
# relative to the prefix or absolute), softcourt_entry_name (the entry's file
# name), softcourt_entry_template and softcourt_entry_work (a folder in the
# build tree).

foreach(dir bindir datadir)
  if(IS_ABSOLUTE "${softcourt_${dir}}")
    set(full_${dir} "${softcourt_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${softcourt_${dir}}")
  endif()
endforeach()

# The launcher as one quoted argument: inside the quotes \ " ` $ take a
# backslash; the value is then a string, whose backslashes are doubled; and a
# percent sign is written twice so that it is not read as a field code.
set(arg "${full_bindir}/softcourt")
string(REPLACE "\\" "\\\\" arg "${arg}")
string(REPLACE "\"" "\\\"" arg "${arg}")
string(REPLACE "`" "\\`" arg "${arg}")
string(REPLACE "$" "\\$" arg "${arg}")
string(REPLACE "\\" "\\\\" arg "${arg}")
string(REPLACE "%" "%%" arg "${arg}")
set(SOFTCOURT_EXEC "\"${arg}\"")

# Installs into different prefixes can run at once from one build tree: each
# writes its entry into a folder of its own.
string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(entry "${softcourt_entry_work}/${key}/${softcourt_entry_name}")
file(READ "${softcourt_entry_template}" text)
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${entry}" "${text}")
file(INSTALL DESTINATION "${full_datadir}/applications" TYPE FILE FILES "${entry}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
