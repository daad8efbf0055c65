#include <gtest/gtest.h>

#include <ggml-cpu.h>
#include <ggml.h>
#include <llama.h>
#include <parakeet.h>
#include <whisper.h>

#include <string>

namespace {

TEST(Engines, BothLoadInOneProcessAndReportTheirVersions) {
  llama_backend_init();
  EXPECT_EQ(std::string(whisper_version()), "1.9.1");
  EXPECT_FALSE(std::string(parakeet_version()).empty());
  std::string llamaInfo = llama_print_system_info();
  std::string parakeetInfo = parakeet_print_system_info();
  EXPECT_NE(llamaInfo.find("CPU"), std::string::npos) << llamaInfo;
  EXPECT_FALSE(parakeetInfo.empty());
  llama_backend_free();
}

// A matrix product on the shared ggml CPU back end, checked by hand.
TEST(Engines, GgmlComputesAMatrixProduct) {
  ggml_init_params params{16 * 1024 * 1024, nullptr, false};
  ggml_context* ctx = ggml_init(params);
  ASSERT_NE(ctx, nullptr);
  // ggml_mul_mat(a, b) computes b * a^T with rows along the first dimension.
  ggml_tensor* a = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 3, 2);  // 2 rows of 3
  ggml_tensor* b = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 3, 2);
  const float av[] = {1, 2, 3, 4, 5, 6};
  const float bv[] = {1, 0, 1, 0, 1, 0};
  std::copy(av, av + 6, static_cast<float*>(a->data));
  std::copy(bv, bv + 6, static_cast<float*>(b->data));
  ggml_tensor* c = ggml_mul_mat(ctx, a, b);
  ggml_cgraph* graph = ggml_new_graph(ctx);
  ggml_build_forward_expand(graph, c);
  ASSERT_EQ(ggml_graph_compute_with_ctx(ctx, graph, 2), GGML_STATUS_SUCCESS);
  const float* cv = static_cast<const float*>(c->data);
  // rows of b against rows of a: (1,0,1)·(1,2,3)=4, ·(4,5,6)=10; (0,1,0)·(1,2,3)=2, ·(4,5,6)=5
  EXPECT_FLOAT_EQ(cv[0], 4);
  EXPECT_FLOAT_EQ(cv[1], 10);
  EXPECT_FLOAT_EQ(cv[2], 2);
  EXPECT_FLOAT_EQ(cv[3], 5);
  ggml_free(ctx);
}

TEST(Engines, ParakeetRefusesAMissingModelFile) {
  parakeet_context_params params = parakeet_context_default_params();
  EXPECT_EQ(parakeet_init_from_file_with_params("/nonexistent/parakeet.bin", params), nullptr);
}

}  // namespace
