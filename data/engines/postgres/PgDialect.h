#pragma once

#include <QString>

// The program writes its statements one way for every engine: identifiers
// with blanks in [brackets], parameters as ?, the table as BD. PostgreSQL
// quotes identifiers with double quotes, numbers its parameters $1, $2 …,
// and would fold a bare BD to bd; this turns the one into the other,
// leaving string literals and quoted identifiers as they are.
QString toPostgresStatement(const QString &sql);
