#include "tests/support/test_ca.h"

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace zvtest {

TestCa::TestCa(const std::string& dir, const std::string& name)
    : dir_(dir), ca_cert_(dir + "/" + "ca.pem"), ca_key_(dir + "/" + "ca.key") {
  ok_ = RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", ca_key_, "-out", ca_cert_, "-days", "3", "-subj", "/CN=" + name})
            .exit_code == 0;
}

ServerCert TestCa::Issue(const std::string& stem, const std::string& common_name,
                         const std::vector<std::string>& alt_names, int days) const {
  const std::string key = dir_ + "/" + stem + ".key";
  const std::string csr = dir_ + "/" + stem + ".csr";
  const std::string cert = dir_ + "/" + stem + ".pem";
  const std::string ext = dir_ + "/" + stem + ".ext";
  std::string sans;
  for (const auto& n : alt_names) sans += (sans.empty() ? "" : ",") + n;
  WriteFileBytes(ext, sans.empty() ? std::string() : "subjectAltName=" + sans + "\n");
  if (RunCommand({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  key, "-out", csr, "-subj", "/CN=" + common_name})
          .exit_code != 0)
    return {};
  if (RunCommand({"openssl", "x509", "-req", "-in", csr, "-CA", ca_cert_, "-CAkey", ca_key_, "-CAcreateserial",
                  "-days", std::to_string(days), "-extfile", ext, "-out", cert})
          .exit_code != 0)
    return {};
  return {cert, key};
}

}  // namespace zvtest
