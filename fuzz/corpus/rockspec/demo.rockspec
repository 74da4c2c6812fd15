package = "demo"
version = "1.0-1"
source = { url = "git+https://github.com/o/demo.git", tag = "1.0" }
description = {
   summary = "A demo \"rock\"",
   detailed = [[
      Long text with ]] .. "concatenation",
   homepage = 'https://github.com/o/demo',
   license = "MIT", -- comment
   labels = { "cli", 'parsing', [==[raw]==] },
   maintainer = "M <m@example.org>",
}
dependencies = { "lua >= 5.1" }
