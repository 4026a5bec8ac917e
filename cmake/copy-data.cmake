# Lays out the data files beside the program. The program's own pages and
# pictures are always brought up to date; the files a family's use changes
# (block list, favorites, surf log, schedule) are only put in place when
# missing, so a rebuild never wipes them. The marker makes the directory a
# portable installation, whose family files stay beside the program.
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(file IN LISTS files)
  set(target ${DESTINATION}/${file})
  if(file MATCHES "^(html|images)/" OR NOT EXISTS ${target})
    get_filename_component(dir ${target} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${SOURCE}/${file} ${target} ONLY_IF_DIFFERENT)
  endif()
endforeach()
if(NOT EXISTS ${DESTINATION}/pipkin.portable)
  file(WRITE ${DESTINATION}/pipkin.portable
    "This directory is a portable Pipkin: the family's files (nosurf.txt,\n"
    "pref.txt, log.txt, buffer/) are kept here, beside the program.\n")
endif()
