# cmake -D OUT=FILE -D ROWS="a.row;b.row" -P picture_table.cmake: the rows, in order, as one file.
set(text "")
foreach(row IN LISTS ROWS)
    file(READ "${row}" line)
    string(APPEND text "${line}")
endforeach()
file(WRITE "${OUT}" "${text}")
