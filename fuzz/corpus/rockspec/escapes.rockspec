description={summary="\x41\u{1F600}\065\z
   tail",license=nil,labels={}}